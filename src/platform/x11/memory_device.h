// The device of the X11 backend: textures are memory (MemoryTexture). It has no GPU behind it,
// so creating a texture is an allocation and the work of its context runs at once, in call order.
#pragma once

#include <memory>

#include "platform/graphics.h"

namespace agent::platform::x11 {

class MemoryDevice final : public Device {
  public:
    HResult createTexture2D(const TextureDesc& desc, std::shared_ptr<Texture2D>& texture) override;
    // Always there: the CPU processor needs no hardware. The same object on every query.
    std::shared_ptr<VideoDevice> queryVideoDevice() override;
    // None: only the mode's own thread uses this device, since nothing here shares it with an
    // encoder through a device manager.
    std::shared_ptr<Multithread> queryMultithread() override { return nullptr; }

  private:
    std::shared_ptr<VideoDevice> video_;
};

}  // namespace agent::platform::x11
