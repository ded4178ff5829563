// Media Foundation behind the media contract: each operation is the one call it names, with
// its result unchanged. The only thing this adapter owns is the translation of our attribute
// keys, GUID values and codec property values into the platform's GUIDs and VARIANTs.
// The adapters hold one reference to their COM object and release it when the last
// shared_ptr goes.
#pragma once

#include <memory>

#include "platform/media.h"

namespace agent::platform {

class Win32Media final : public Media {
  public:
    HResult createTransform(TransformClass transformClass, std::shared_ptr<Transform>& transform) override;
    HResult enumTransforms(TransformCategory category, std::uint32_t flags, const RegisterTypeInfo* inputType,
                           const RegisterTypeInfo* outputType,
                           std::vector<std::shared_ptr<Activate>>& activates) override;
    HResult createMediaType(std::shared_ptr<MediaType>& type) override;
    HResult createSample(std::shared_ptr<Sample>& sample) override;
    HResult createMemoryBuffer(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer) override;
    HResult createDxgiSurfaceBuffer(const std::shared_ptr<Texture2D>& texture, std::uint32_t subresource,
                                    bool bottomUp, std::shared_ptr<MediaBuffer>& buffer) override;
    HResult createDxgiDeviceManager(std::uint32_t& resetToken,
                                    std::shared_ptr<DxgiDeviceManager>& manager) override;
};

}  // namespace agent::platform
