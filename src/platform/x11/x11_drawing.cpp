#include "platform/x11/x11_drawing.h"

#include "platform/x11/x11_display.h"
#include "platform/x11/x11_render_factory.h"

namespace agent::platform::x11 {

HResult X11Drawing::createFactory(FactoryType type, std::shared_ptr<D2dFactory>& factory) {
    if (type != FactoryType::SingleThreaded && type != FactoryType::MultiThreaded) return kInvalidArg;
    std::shared_ptr<X11Display> display = X11Display::connect();
    if (display == nullptr) return kClassNotRegistered;
    factory = std::make_shared<X11RenderFactory>(std::move(display));
    return kOk;
}

}  // namespace agent::platform::x11
