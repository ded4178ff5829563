// The device of the X11 backend: textures are memory (MemoryTexture). It has no GPU behind it,
// so creating a texture is an allocation and the work of its context runs at once, in call order.
#pragma once

#include <memory>

#include "platform/graphics.h"

namespace agent::platform::x11 {

class MemoryDevice final : public Device {
  public:
    HResult createTexture2D(const TextureDesc& desc, std::shared_ptr<Texture2D>& texture) override;
    std::shared_ptr<VideoDevice> queryVideoDevice() override;
};

}  // namespace agent::platform::x11
