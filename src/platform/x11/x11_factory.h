// A DXGI factory over one connection to the display. Like a DXGI factory it keeps the picture
// of the monitors it was created with; a new factory sees a new one.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics.h"
#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

class X11Factory final : public Factory1 {
  public:
    explicit X11Factory(std::shared_ptr<X11Display> display);

    // Adapter 0 is the display; kDxgiNotFound past it.
    HResult enumAdapters1(std::uint32_t index, std::shared_ptr<Adapter>& adapter) override;

  private:
    std::shared_ptr<X11Display> display_;
    std::vector<X11Monitor> monitors_;
};

}  // namespace agent::platform::x11
