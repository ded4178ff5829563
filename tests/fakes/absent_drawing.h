// The 2-D drawing of a machine without Direct2D: the factory cannot be created, with the code
// COM gives for a component that is not installed.
#pragma once

#include "platform/drawing.h"

namespace agent::fakes {

class AbsentDrawing : public platform::Drawing {
  public:
    platform::HResult createFactory(platform::FactoryType, std::shared_ptr<platform::D2dFactory>&) override {
        return platform::kClassNotRegistered;
    }
};

}  // namespace agent::fakes
