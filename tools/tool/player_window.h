// A top-level window of the tool's own for the agent to draw into when the user names none:
// an X window over XCB on Linux, a USER32 window on Windows. Only the thread that opened it
// uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace agent::tool {

class PlayerWindow {
  public:
    // Null, with `error` saying why, when there is no window system to open it on.
    static std::unique_ptr<PlayerWindow> open(std::uint32_t width, std::uint32_t height,
                                              const std::string& title, std::string& error);
    // Whether the window system has a window of that handle now; false, with `error` naming the
    // handle (and the display), when it has none or cannot be asked.
    static bool exists(std::uint64_t handle, std::string& error);
    virtual ~PlayerWindow() = default;

    // The handle that AttachWindow carries: the X window id or the HWND.
    virtual std::uint64_t handle() const = 0;
    // Handles what the window system sent; true once the user has closed the window.
    virtual bool closed() = 0;
};

}  // namespace agent::tool
