// A Direct2D bitmap of the X11 backend: B, G, R, A pixels in memory, drawn by the render target
// that made it. Only the thread that owns that target uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/drawing.h"
#include "platform/x11/x11_compose.h"

namespace agent::platform::x11 {

class X11RenderBitmap final : public D2dBitmap {
  public:
    // Null when the memory cannot be had. `domain` names the render target that makes it;
    // `alphaMode` is Ignore or Premultiplied.
    static std::shared_ptr<X11RenderBitmap> create(std::uint64_t domain, SizeU size, AlphaMode alphaMode);

    // kInvalidArg for no source or a pitch shorter than a row.
    HResult copyFromMemory(const void* source, std::uint32_t pitch) override;

    ConstBgraImage image() const {
        return ConstBgraImage{pixels_.data(), size_.width, size_.height, std::size_t{size_.width} * 4};
    }
    AlphaMode alphaMode() const { return alphaMode_; }
    std::uint64_t domain() const { return domain_; }

  private:
    X11RenderBitmap(std::uint64_t domain, SizeU size, AlphaMode alphaMode)
        : domain_(domain), size_(size), alphaMode_(alphaMode) {}

    std::uint64_t domain_;
    SizeU size_;
    AlphaMode alphaMode_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace agent::platform::x11
