// What the Wine at hand offers the agent, found by trying it with wine_probe.exe of a build (not
// by Wine's version): whether the Microsoft H.264 encoder opens, whether desktop duplication
// works, and whether Direct2D drawn into a child window of another process reaches the X screen.
// Each answer is asked once per test process and build; the tests expect the road it opens.
#pragma once

#include <string>

#include "wine/windows_build.h"

namespace agent::test {

struct Offer {
    bool offered = false;
    std::string answer;  // the probe's line, for failure reports
};

// Each throws std::runtime_error when the probe gives no answer that it knows.
const Offer& h264EncoderOffer(const WindowsBuild& build);
const Offer& duplicationOffer(const WindowsBuild& build);
// Draws into a helper window of its own: call it only from tests that hold the X screen (see
// tests/wine/CMakeLists.txt).
const Offer& direct2dOnScreenOffer(const WindowsBuild& build);

}  // namespace agent::test
