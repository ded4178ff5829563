#include "platform/ffmpeg/hardware_encoder_activate.h"

#include <new>

#include "platform/ffmpeg/ffmpeg_encoder_transform.h"
#include "platform/media_text.h"

namespace agent::platform::ffmpeg {

HardwareEncoderActivate::HardwareEncoderActivate(const AVCodec& codec) : codec_(codec) {
    setString(Attribute::FriendlyName, toUtf16(codec.long_name ? codec.long_name : codec.name));
}

HResult HardwareEncoderActivate::activateObject(std::shared_ptr<Transform>& transform) {
    try {
        transform = std::make_shared<FfmpegEncoderTransform>(codec_);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kOk;
}

}  // namespace agent::platform::ffmpeg
