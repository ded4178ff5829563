// The scene that the end-to-end tests paint on a screen they capture, whatever the display
// system: a blue screen with a yellow bar across its top eighth, and a red and a green block
// that move to and fro below it, a new position each step.
#pragma once

#include <cstdint>

namespace agent::testing {

// The colours of the scene, 0xRRGGBB.
inline constexpr std::uint32_t kBackground = 0x0000FF;
inline constexpr std::uint32_t kBar = 0xFFFF00;
inline constexpr std::uint32_t kRedBlock = 0xFF0000;
inline constexpr std::uint32_t kGreenBlock = 0x00C000;

struct SceneRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct SceneLayout {
    SceneRect bar;
    SceneRect redBlock;
    SceneRect greenBlock;
};

// Where everything is at `step` on a width x height screen; the blocks move 4 pixels a step.
inline SceneLayout sceneAt(int step, int width, int height) {
    const int side = height / 4;
    const int top = height / 4;
    const int travel = width - side;
    const int phase = (step * 4) % (2 * travel);
    const int x = phase < travel ? phase : 2 * travel - phase;
    return {{0, 0, width, height / 8}, {x, top, side, side}, {travel - x, top + side + side / 2, side, side}};
}

}  // namespace agent::testing
