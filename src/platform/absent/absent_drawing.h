// The 2-D drawing of a machine without Direct2D: the factory cannot be created, with the code
// COM gives for a component that is not installed.
#pragma once

#include "platform/drawing.h"

namespace agent::platform {

class AbsentDrawing : public Drawing {
  public:
    HResult createFactory(FactoryType, std::shared_ptr<D2dFactory>&) override { return kClassNotRegistered; }
};

}  // namespace agent::platform
