#include "platform/x11/x11_render_message_queue.h"

#include <algorithm>

namespace agent::platform::x11 {

void X11RenderMessageQueue::postPaint(WindowHandle window, std::uint32_t time) {
    const bool waiting = std::any_of(messages_.begin(), messages_.end(), [&](const WindowMessage& m) {
        return m.window == window && m.message == kWmPaint;
    });
    if (!waiting) messages_.push_back(WindowMessage{.window = window, .message = kWmPaint, .time = time});
}

bool X11RenderMessageQueue::peek(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin,
                                 std::uint32_t filterMax, std::uint32_t removeFlags) {
    const bool anyMessage = filterMin == 0 && filterMax == 0;
    const auto found = std::find_if(messages_.begin(), messages_.end(), [&](const WindowMessage& m) {
        return (filter == WindowHandle{} || m.window == filter) &&
               (anyMessage || (m.message >= filterMin && m.message <= filterMax));
    });
    if (found == messages_.end()) return false;
    message = *found;
    if ((removeFlags & kPmRemove) != 0) messages_.erase(found);
    return true;
}

void X11RenderMessageQueue::forget(WindowHandle window) {
    std::erase_if(messages_, [&](const WindowMessage& m) { return m.window == window; });
}

}  // namespace agent::platform::x11
