// The media contract of the Linux build over FFmpeg. The software encoder class is libx264
// behind an encoder transform, the decoder class libavcodec's h264 decoder; enumeration of
// hardware video encoders lists those that libavcodec can open here. A codec that this
// libavcodec lacks makes its class unregistered (kClassNotRegistered), as an uninstalled
// component does on Windows. There are no Direct3D devices: DXGI surface buffers and device
// managers are not implemented.
//
// Any thread may call it; each object it creates belongs to the thread that uses it.
#pragma once

#include <string>

#include "platform/ffmpeg/media_object_pool.h"
#include "platform/media.h"

namespace agent::platform::ffmpeg {

class FfmpegMedia final : public Media {
  public:
    // `softwareEncoder`: the libavcodec encoder behind TransformClass::H264Encoder.
    explicit FfmpegMedia(std::string softwareEncoder = "libx264");

    HResult createTransform(TransformClass transformClass, std::shared_ptr<Transform>& transform) override;
    // Only hardware video encoders are listed (for NV12 to H.264 or unnamed types); software
    // transforms are created by class.
    HResult enumTransforms(TransformCategory category, std::uint32_t flags, const RegisterTypeInfo* inputType,
                           const RegisterTypeInfo* outputType,
                           std::vector<std::shared_ptr<Activate>>& activates) override;
    HResult createMediaType(std::shared_ptr<MediaType>& type) override;
    // Both reuse objects that nobody holds any more (MediaObjectPool).
    HResult createSample(std::shared_ptr<Sample>& sample) override;
    HResult createMemoryBuffer(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer) override;
    HResult createDxgiSurfaceBuffer(const std::shared_ptr<Texture2D>& texture, std::uint32_t subresource,
                                    bool bottomUp, std::shared_ptr<MediaBuffer>& buffer) override;
    HResult createDxgiDeviceManager(std::uint32_t& resetToken,
                                    std::shared_ptr<DxgiDeviceManager>& manager) override;

  private:
    std::string softwareEncoder_;
    MediaObjectPool pool_;
};

}  // namespace agent::platform::ffmpeg
