#include "platform/x11/x11_render_bitmap.h"

#include <cstring>
#include <new>

namespace agent::platform::x11 {

std::shared_ptr<X11RenderBitmap> X11RenderBitmap::create(std::uint64_t domain, SizeU size,
                                                         AlphaMode alphaMode) {
    std::shared_ptr<X11RenderBitmap> bitmap(new X11RenderBitmap(domain, size, alphaMode));
    try {
        bitmap->pixels_.resize(std::size_t{size.width} * size.height * 4);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bitmap;
}

HResult X11RenderBitmap::copyFromMemory(const void* source, std::uint32_t pitch) {
    const std::size_t rowBytes = std::size_t{size_.width} * 4;
    if (source == nullptr || pitch < rowBytes) return kInvalidArg;
    const auto* from = static_cast<const std::uint8_t*>(source);
    for (std::uint32_t y = 0; y < size_.height; ++y)
        std::memcpy(pixels_.data() + y * rowBytes, from + std::size_t{y} * pitch, rowBytes);
    return kOk;
}

}  // namespace agent::platform::x11
