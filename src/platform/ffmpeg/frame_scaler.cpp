#include "platform/ffmpeg/frame_scaler.h"

namespace agent::platform::ffmpeg {

bool FrameScaler::scale(const PictureView& source, std::uint8_t* const destination[4],
                        const int destinationLinesize[4], int width, int height, AVPixelFormat format) {
    // The cached call frees the previous context itself when it has to make a new one.
    context_.reset(sws_getCachedContext(context_.release(), source.width, source.height, source.format, width,
                                        height, format, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!context_) return false;
    return sws_scale(context_.get(), source.data, source.linesize, 0, source.height, destination,
                     destinationLinesize) > 0;
}

}  // namespace agent::platform::ffmpeg
