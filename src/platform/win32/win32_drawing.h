// Direct2D behind the drawing contract: each operation is the one call it names, with its
// result unchanged. The adapters hold one reference to their COM object and release it when
// the last shared_ptr goes.
#pragma once

#include <memory>

#include "platform/drawing.h"

namespace agent::platform {

class Win32Drawing final : public Drawing {
  public:
    HResult createFactory(FactoryType type, std::shared_ptr<D2dFactory>& factory) override;
};

}  // namespace agent::platform
