#include "platform/ffmpeg/hardware_encoders.h"

#include <string_view>

#include "platform/ffmpeg/encoder_session.h"

namespace agent::platform::ffmpeg {

namespace {

// The OpenMAX IL wrapper drives hardware too but does not carry the capability flag.
bool isHardwareEncoder(const AVCodec& codec) {
    if (codec.id != AV_CODEC_ID_H264 || !av_codec_is_encoder(&codec)) return false;
    return (codec.capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) != 0 ||
           std::string_view(codec.name) == "h264_omx";
}

bool opens(const AVCodec& codec) {
    EncoderSettings probe;
    probe.width = 640;
    probe.height = 360;
    probe.bitrate = 1'000'000;
    probe.lowLatency = true;
    EncoderSession session;
    return session.open(codec, probe) >= 0;
}

}  // namespace

std::vector<const AVCodec*> openableHardwareEncoders() {
    std::vector<const AVCodec*> encoders;
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator))
        if (isHardwareEncoder(*codec) && opens(*codec)) encoders.push_back(codec);
    return encoders;
}

}  // namespace agent::platform::ffmpeg
