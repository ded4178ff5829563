#include "convert/frame_converter.h"

#include <algorithm>
#include <system_error>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "convert/downscale_to_nv12_in_bands.h"
#include "platform/usable_cores.h"

namespace agent {

namespace {

// Pictures from this size up are resampled in two bands at once. Half of a 1280 x 720 picture
// takes a thread some 1.5 ms, and handing the other half to the worker and having it back some
// 10 to 20 us; a smaller picture would gain too little to wake another core for.
constexpr std::uint64_t kBandedPicturePixels = 1280 * 720;

}  // namespace

const FrameConverter::Plan& FrameConverter::planFor(const CapturedFrame& frame, std::uint32_t maxWidth) {
    const std::uint32_t rows = completeRows(frame);
    if (planned_ && plan_.width == frame.width && plan_.rows == rows && plan_.maxWidth == maxWidth)
        return plan_;
    plan_.width = frame.width;
    plan_.rows = rows;
    plan_.maxWidth = maxWidth;
    plan_.picture = outputSize(frame.width, rows, maxWidth);
    const bool resampled = resamplesTo(frame.width, maxWidth);
    plan_.inPlace = !resampled && plan_.picture.width == frame.width && plan_.picture.height == frame.height;
    plan_.inBands =
        resampled && std::uint64_t{plan_.picture.width} * plan_.picture.height >= kBandedPicturePixels;
    planned_ = true;
    return plan_;
}

// The worker for this frame's bands, or none. Where the process may run on no more cores than
// are busy now the two bands would take turns and add the hand-over, so the frame is done on
// the calling thread; the busy threads are counted per frame, as they come and go. The worker
// is made at the first frame that gets one; the affinity is read then, and a single core or a
// refused thread is decided once, so no frame asks the system again.
BandWorker* FrameConverter::bandWorker() {
    if (usableCores_ == 0) {
        usableCores_ = std::max(1, platform::usableCores());
        bandsUnavailable_ = usableCores_ <= 1;
    }
    if (bandsUnavailable_ || usableCores_ <= 1 + busyThreads_) return nullptr;
    if (!worker_) {
        try {
            worker_ = std::make_unique<BandWorker>();
        } catch (const std::system_error&) {
            bandsUnavailable_ = true;
        }
    }
    return worker_.get();
}

OutputSize FrameConverter::convert(const CapturedFrame& frame, std::uint32_t maxWidth,
                                   std::vector<std::uint8_t>& nv12) {
    const Plan& plan = planFor(frame, maxWidth);
    if (plan.inPlace) {
        bgraToNv12(frame.bytes, plan.picture.width, plan.picture.height, nv12);
        return plan.picture;
    }
    OutputSize picture;
    BandWorker* worker = plan.inBands ? bandWorker() : nullptr;
    banded_ = worker != nullptr;
    if (worker) {
        downscaleToNv12InBands(frame, maxWidth, *worker, bgra_, nv12, picture.width, picture.height);
        return picture;
    }
    downscaleBgra(frame, maxWidth, bgra_, picture.width, picture.height);
    bgraToNv12(bgra_, picture.width, picture.height, nv12);
    return picture;
}

}  // namespace agent
