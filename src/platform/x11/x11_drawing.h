// Direct2D's entry point over the X display named by $DISPLAY: each factory opens its own
// connection, so that its targets never share one with the windowing backend's events.
#pragma once

#include "platform/drawing.h"

namespace agent::platform::x11 {

class X11Drawing final : public Drawing {
  public:
    // kClassNotRegistered, as for a component that is not installed, when $DISPLAY is unset or
    // no server answers under it; kInvalidArg for a factory type that does not exist.
    HResult createFactory(FactoryType type, std::shared_ptr<D2dFactory>& factory) override;
};

}  // namespace agent::platform::x11
