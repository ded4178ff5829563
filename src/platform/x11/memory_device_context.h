// The immediate context of the CPU device. Copies run when they are called: between textures
// of the same layout by sharing the storage copy-on-write (MemoryTexture), otherwise row by row;
// a copy that Direct3D 11 would drop (a texture of another backend, different sizes or formats,
// a texture onto itself) does nothing, as there. A map for writing first gives the texture
// storage of its own.
#pragma once

#include <memory>

#include "platform/graphics.h"

namespace agent::platform::x11 {

class MemoryDeviceContext final : public DeviceContext {
  public:
    void copyResource(Texture2D& destination, Texture2D& source) override;
    // kInvalidArg for another backend's texture, a subresource other than 0, or an access the
    // texture was not created for.
    HResult map(Texture2D& texture, std::uint32_t subresource, std::uint32_t mapType, std::uint32_t mapFlags,
                MappedSubresource& mapped) override;
    void unmap(Texture2D& texture, std::uint32_t subresource) override;
    // Always there; the same object on every query.
    std::shared_ptr<VideoContext> queryVideoContext() override;

  private:
    std::shared_ptr<VideoContext> video_;
};

}  // namespace agent::platform::x11
