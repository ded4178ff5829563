#include "platform/ffmpeg/ffmpeg_media.h"

#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "platform/ffmpeg/ffmpeg_decoder_transform.h"
#include "platform/ffmpeg/ffmpeg_encoder_transform.h"
#include "platform/ffmpeg/hardware_encoder_activate.h"
#include "platform/ffmpeg/hardware_encoders.h"

namespace agent::platform::ffmpeg {

namespace {

// The program's standard streams belong to its parent; libav's messages (a decoder meeting a
// damaged stream, a probed encoder without its device) would otherwise go to standard error.
void silenceLibav() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool matches(const RegisterTypeInfo* type, VideoFormat subtype) {
    return type == nullptr || (type->majorType == MajorType::Video && type->subtype == subtype);
}

template <typename T, typename... Args>
HResult makeObject(std::shared_ptr<T>& object, Args&&... args) {
    try {
        object = std::make_shared<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kOk;
}

}  // namespace

FfmpegMedia::FfmpegMedia(std::string softwareEncoder) : softwareEncoder_(std::move(softwareEncoder)) {
    silenceLibav();
}

HResult FfmpegMedia::createTransform(TransformClass transformClass, std::shared_ptr<Transform>& transform) {
    if (transformClass == TransformClass::H264Encoder) {
        const AVCodec* codec = avcodec_find_encoder_by_name(softwareEncoder_.c_str());
        if (codec == nullptr) return kClassNotRegistered;
        std::shared_ptr<FfmpegEncoderTransform> encoder;
        const HResult hr = makeObject(encoder, *codec);
        transform = encoder;
        return hr;
    }
    const AVCodec* codec = avcodec_find_decoder_by_name("h264");
    if (codec == nullptr) return kClassNotRegistered;
    std::shared_ptr<FfmpegDecoderTransform> decoder;
    const HResult hr = makeObject(decoder, *codec);
    transform = decoder;
    return hr;
}

HResult FfmpegMedia::enumTransforms(TransformCategory category, std::uint32_t flags,
                                    const RegisterTypeInfo* inputType, const RegisterTypeInfo* outputType,
                                    std::vector<std::shared_ptr<Activate>>& activates) {
    activates.clear();
    if (category != TransformCategory::VideoEncoder || (flags & kMftEnumFlagHardware) == 0 ||
        !matches(inputType, VideoFormat::Nv12) || !matches(outputType, VideoFormat::H264))
        return kOk;
    for (const AVCodec* codec : openableHardwareEncoders())
        activates.push_back(std::make_shared<HardwareEncoderActivate>(*codec));
    return kOk;
}

HResult FfmpegMedia::createMediaType(std::shared_ptr<MediaType>& type) {
    return makeObject(type);
}

HResult FfmpegMedia::createSample(std::shared_ptr<Sample>& sample) {
    sample = pool_.sample();
    return sample ? kOk : kOutOfMemory;
}

HResult FfmpegMedia::createMemoryBuffer(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer) {
    buffer = pool_.buffer(maxLength);
    return buffer ? kOk : kOutOfMemory;
}

HResult FfmpegMedia::createDxgiSurfaceBuffer(const std::shared_ptr<Texture2D>&, std::uint32_t, bool,
                                             std::shared_ptr<MediaBuffer>&) {
    return kNotImpl;
}

HResult FfmpegMedia::createDxgiDeviceManager(std::uint32_t&, std::shared_ptr<DxgiDeviceManager>&) {
    return kNotImpl;
}

}  // namespace agent::platform::ffmpeg
