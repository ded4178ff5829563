// What the server says about a window that a handle names, for the windowing and drawing
// backends alike. A handle is an X window id; a value that cannot be one (0, or wider than the
// 29 bits of an X resource id) names no window and is never sent to the server.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace agent::platform::x11 {

struct X11WindowFacts {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    bool inputOutput = false;  // false for an InputOnly window, which cannot be drawn on
};

// The X id in a handle, or nullopt when the value cannot be one.
std::optional<xcb_window_t> windowId(std::uint64_t handle);

// Asks the server (one round trip); nullopt when the id names no window, a pixmap included,
// or the connection is gone.
std::optional<X11WindowFacts> queryWindow(xcb_connection_t* connection, std::uint64_t handle);

// True when images of `depth` on windows of `visual` are 32-bit words 0x??RRGGBB stored least
// significant byte first, so that B, G, R, A memory goes to the server unchanged.
bool bgraLayout(xcb_connection_t* connection, xcb_visualid_t visual, std::uint8_t depth);

}  // namespace agent::platform::x11
