// DXGI and Direct3D 11 of a machine without them: the factory cannot be created, with the code
// COM gives for a component that is not installed, and no device can be made.
#pragma once

#include "platform/graphics.h"

namespace agent::platform {

class AbsentGraphics : public Graphics {
  public:
    HResult createDxgiFactory1(std::shared_ptr<Factory1>&) override { return kClassNotRegistered; }
    HResult createDevice(Adapter&, std::uint32_t, std::span<const FeatureLevel>, std::shared_ptr<Device>&,
                         std::shared_ptr<DeviceContext>&) override {
        return kClassNotRegistered;
    }
};

}  // namespace agent::platform
