#include "platform/x11/x11_adapter.h"

#include "platform/x11/x11_output.h"

namespace agent::platform::x11 {

X11Adapter::X11Adapter(std::shared_ptr<X11Display> display, std::vector<X11Monitor> monitors)
    : display_(std::move(display)), monitors_(std::move(monitors)) {}

HResult X11Adapter::enumOutputs(std::uint32_t index, std::shared_ptr<Output>& output) {
    if (index >= monitors_.size()) return kDxgiNotFound;
    output = std::make_shared<X11Output>(display_, monitors_[index]);
    return kOk;
}

}  // namespace agent::platform::x11
