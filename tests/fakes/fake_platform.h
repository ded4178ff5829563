// The whole platform contract made of the doubles, for tests that run a mode or the entry point
// on them. A test scripts the members before the run and reads them after it. `platform` refers
// to the members, so a FakePlatform stays where it was made.
#pragma once

#include <utility>
#include <vector>

#include "fakes/fake_desktop.h"
#include "fakes/fake_drawing.h"
#include "fakes/fake_graphics.h"
#include "fakes/fake_media.h"
#include "fakes/fake_runtime.h"
#include "fakes/fake_timing.h"
#include "fakes/fake_windowing.h"
#include "platform/platform.h"

namespace agent::fakes {

struct FakePlatform {
    // `outputsPerAdapter`: the DXGI topology, one adapter with one output by default.
    explicit FakePlatform(std::vector<int> outputsPerAdapter = {1})
        : graphics(std::move(outputsPerAdapter)) {}
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeRuntime runtime;
    FakeWindowing windowing;
    FakeDrawing drawing;
    FakeGraphics graphics;
    FakeDesktop desktop;
    FakeMedia media;
    FakeTiming timing;
    platform::Platform platform{.runtime = runtime,
                                .windowing = windowing,
                                .drawing = drawing,
                                .graphics = graphics,
                                .desktop = desktop,
                                .media = media,
                                .timing = timing};
};

}  // namespace agent::fakes
