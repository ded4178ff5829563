// The X side of the end-to-end tests: a private Xvfb with a painter of the test's own that
// keeps the screen changing, and screenshots of the whole screen read back from the server.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/child_process.h"
#include "platform/x11_test_client.h"
#include "platform/x11_xvfb.h"
#include "support/moving_scene.h"

namespace agent::e2e {

using testing::kBackground;
using testing::kBar;
using testing::kGreenBlock;
using testing::kRedBlock;

// Paints the moving scene (support/moving_scene.h) on a connection of its own, a new position
// every few milliseconds, until stop() (the screen then stays as it was last painted).
class MovingBlocks {
  public:
    MovingBlocks(const std::string& display, std::uint16_t width, std::uint16_t height);
    ~MovingBlocks();
    MovingBlocks(const MovingBlocks&) = delete;
    MovingBlocks& operator=(const MovingBlocks&) = delete;

    bool connected() const { return client_ != nullptr; }
    // Returns once the last painting has reached the server.
    void stop();

  private:
    void paint();

    std::unique_ptr<testing::X11TestClient> client_;
    std::uint16_t width_;
    std::uint16_t height_;
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

// 0xRRGGBB of each pixel of the rectangle of the root window, row by row; empty on failure.
std::vector<std::uint32_t> screenshot(const std::string& display, std::int16_t x, std::int16_t y,
                                      std::uint16_t width, std::uint16_t height);

// The environment that makes a child program use this display.
std::vector<client::EnvironmentChange> onDisplay(const std::string& display);
// The environment of a machine without any display.
std::vector<client::EnvironmentChange> withoutDisplay();

}  // namespace agent::e2e
