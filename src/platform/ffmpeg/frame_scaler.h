// Converts and scales pictures with libswscale, keeping one context for as long as the sizes
// and formats stay the same, so the steady path allocates nothing.
#pragma once

#include "platform/ffmpeg/libav_handles.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace agent::platform::ffmpeg {

// One side of a conversion: planes, their row pitches, the size and the format.
struct PictureView {
    const std::uint8_t* const* data = nullptr;
    const int* linesize = nullptr;
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
};

class FrameScaler {
  public:
    // Bilinear when the sizes differ. False when libswscale cannot convert between the formats.
    bool scale(const PictureView& source, std::uint8_t* const destination[4],
               const int destinationLinesize[4], int width, int height, AVPixelFormat format);

  private:
    ScaleContextPtr context_;
};

}  // namespace agent::platform::ffmpeg
