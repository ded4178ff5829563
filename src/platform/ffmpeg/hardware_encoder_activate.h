// The activation object of one hardware encoder found by enumeration. Its friendly name is the
// encoder's long name; activating it makes a new encoder transform each time.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/media.h"

namespace agent::platform::ffmpeg {

class HardwareEncoderActivate final : public Activate {
  public:
    explicit HardwareEncoderActivate(const AVCodec& codec);
    HResult activateObject(std::shared_ptr<Transform>& transform) override;

  private:
    const AVCodec& codec_;
};

}  // namespace agent::platform::ffmpeg
