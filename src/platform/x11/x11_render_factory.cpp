#include "platform/x11/x11_render_factory.h"

#include "platform/x11/x11_display.h"
#include "platform/x11/x11_render_target.h"

namespace agent::platform::x11 {

HResult X11RenderFactory::createHwndRenderTarget(const RenderTargetProperties& properties,
                                                 const HwndRenderTargetProperties& windowProperties,
                                                 std::shared_ptr<HwndRenderTarget>& target) {
    if (display_->broken()) return kFail;
    const auto handle = static_cast<std::uint64_t>(windowProperties.window);
    const std::optional<X11WindowFacts> window = queryWindow(display_->connection(), handle);
    if (!window || !window->inputOutput) return kInvalidWindowHandle;
    if (!bgraLayout(display_->connection(), window->visual, window->depth)) return kD2dUnsupportedPixelFormat;
    SizeU size = windowProperties.pixelSize;
    if (size.width == 0 && size.height == 0) size = SizeU{window->width, window->height};
    return X11RenderTarget::create(display_, *windowId(handle), window->depth, size, properties.pixelFormat,
                                   target);
}

}  // namespace agent::platform::x11
