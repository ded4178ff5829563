// Brings one captured desktop frame to its NV12 picture on the CPU: the output size rule, the
// bilinear downscale and the BT.601 conversion, in one pass over the frame where it lies. A
// frame that already has the picture's size is converted without the copy a downscale would
// make; a large resampled picture is done in two bands of rows at once, by the calling thread
// and a worker of the converter's, where the cores allow (downscale_to_nv12_in_bands.h). The
// bytes are the same either way.
//
// Thread rules: one owner thread makes every call; the band worker works only inside convert().
// The picture size is worked out once for each frame size and target width, and the storage
// between the steps keeps its capacity, so a steady stream allocates nothing here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/band_worker.h"
#include "convert/output_size.h"
#include "platform/captured_frame.h"

namespace agent {

class FrameConverter {
  public:
    // Threads of its owner's own that keep cores busy beside the conversion: a frame is done in
    // bands only where the process may use more cores than these and the calling thread.
    explicit FrameConverter(int busyThreads = 0) : busyThreads_(busyThreads) {}
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // For the frames from the next convert() on: how many threads keep cores busy beside them
    // now (the owner may tell it before each frame, as its other work comes and goes).
    void setBusyThreads(int busyThreads) { busyThreads_ = busyThreads; }

    // Resizes `nv12` to the picture's W x H x 3 / 2 bytes and fills it; returns the picture size
    // (0 x 0 for a frame without pixels, and then `nv12` is empty). Cannot fail.
    OutputSize convert(const CapturedFrame& frame, std::uint32_t maxWidth, std::vector<std::uint8_t>& nv12);

    // Whether the last resampled frame was done in two bands.
    bool banded() const { return banded_; }

  private:
    // What a frame of one size becomes for one target width.
    struct Plan {
        std::uint32_t width = 0;
        std::uint32_t rows = 0;  // the frame's complete rows
        std::uint32_t maxWidth = 0;
        OutputSize picture;
        bool inPlace = false;  // converted where it lies
        bool inBands = false;
    };
    const Plan& planFor(const CapturedFrame& frame, std::uint32_t maxWidth);
    BandWorker* bandWorker();

    int busyThreads_;
    Plan plan_;
    bool planned_ = false;
    std::vector<std::uint8_t> bgra_;  // the downscaled frame, on the one-thread path
    std::unique_ptr<BandWorker> worker_;
    int usableCores_ = 0;            // read once, when a frame first asks for bands
    bool bandsUnavailable_ = false;  // one core, or no thread to be had: decided once
    bool banded_ = false;
};

}  // namespace agent
