// The messages waiting for the windows of one X11Windowing, as PeekMessageW finds them: taken
// in the order they came, optionally limited to one window and a range of message numbers.
// A window has at most one WM_PAINT waiting, as on Windows, where it stands for the window's
// whole invalid area; so the queue holds no more than one message per live window.
// One thread, the windows' own.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/windowing.h"

namespace agent::platform::x11 {

inline constexpr std::uint32_t kWmPaint = 0x000F;  // WM_PAINT

class X11RenderMessageQueue {
  public:
    // Queues a WM_PAINT for `window` unless one is waiting already.
    void postPaint(WindowHandle window, std::uint32_t time);
    // PeekMessageW's search: a null `filter` matches every window, the range 0..0 every message.
    // With kPmRemove in `removeFlags` the message found leaves the queue.
    bool peek(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin, std::uint32_t filterMax,
              std::uint32_t removeFlags);
    // Drops every message of a window that has gone.
    void forget(WindowHandle window);
    std::size_t size() const { return messages_.size(); }

  private:
    std::deque<WindowMessage> messages_;
};

}  // namespace agent::platform::x11
