// window_helper.exe of one Windows build, run under Wine: a top-level window in a process of its
// own, standing in for the parent application's window that render mode draws into.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/child_io.h"
#include "wine/pictures.h"
#include "wine/windows_build.h"

namespace agent::test {

// What the helper paints in the quadrants of its client area: top left, top right, bottom left,
// bottom right (window_helper.cpp paints the same).
inline constexpr Rgb kQuadrantColours[4] = {{224, 32, 32}, {32, 192, 64}, {32, 64, 224}, {240, 224, 32}};

// A window inside the helper's window, as the helper sees it.
struct ChildWindow {
    std::string className;
    int width = 0;
    int height = 0;
    bool enabled = false;
    bool visible = false;
};

class HelperWindow {
  public:
    // Starts the helper and waits for its window. Throws std::runtime_error when no window
    // is announced in time.
    explicit HelperWindow(const WindowsBuild& build);
    // Closes the window and waits for the helper to end.
    ~HelperWindow();
    HelperWindow(const HelperWindow&) = delete;
    HelperWindow& operator=(const HelperWindow&) = delete;

    std::uint64_t handle() const { return handle_; }
    int clientWidth() const { return clientWidth_; }
    int clientHeight() const { return clientHeight_; }
    // The client area's top-left corner on the screen (the X screen's coordinates).
    int clientX() const { return clientX_; }
    int clientY() const { return clientY_; }

    // The windows inside it right now. Throws std::runtime_error when the helper does not answer.
    std::vector<ChildWindow> children();

  private:
    std::string readLine(std::chrono::milliseconds timeout);

    std::unique_ptr<ChildProcess> process_;
    std::uint64_t handle_ = 0;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int clientX_ = 0;
    int clientY_ = 0;
};

}  // namespace agent::test
