#include "platform/x11/x11_windowing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>

namespace agent::platform::x11 {

namespace {

// Styles and SetWindowPos flags at their USER32 values.
constexpr std::uint32_t kWsDisabled = 0x08000000;  // WS_DISABLED
constexpr std::uint32_t kSwpNoSize = 0x0001;       // SWP_NOSIZE
constexpr std::uint32_t kSwpNoMove = 0x0002;       // SWP_NOMOVE
constexpr std::uint32_t kSwpNoZOrder = 0x0004;     // SWP_NOZORDER
constexpr std::uint32_t kSwpHideWindow = 0x0080;   // SWP_HIDEWINDOW
constexpr std::uint64_t kHwndBottom = 1;           // HWND_BOTTOM

// The arrow of X's cursor font ("left_ptr") and its mask.
constexpr std::uint16_t kArrowGlyph = 68;
constexpr std::uint16_t kArrowMaskGlyph = 69;

std::int16_t coordinate(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

std::uint16_t side(std::int32_t value) {
    return static_cast<std::uint16_t>(
        std::clamp<std::int32_t>(value, 1, std::numeric_limits<std::uint16_t>::max()));
}

// GetMessageTime's clock: milliseconds of the monotonic clock, wrapping at 32 bits.
std::uint32_t messageTime() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The value list of a ConfigureWindow request, filled in the order of its mask bits.
struct Configuration {
    std::uint16_t mask = 0;
    std::uint32_t values[7] = {};
    int count = 0;

    void add(std::uint16_t bit, std::uint32_t value) {
        mask |= bit;
        values[count++] = value;
    }
};

void addStacking(Configuration& configuration, WindowHandle insertAfter) {
    const auto handle = static_cast<std::uint64_t>(insertAfter);
    const std::optional<xcb_window_t> sibling = windowId(handle);
    if (handle != kHwndBottom && sibling) configuration.add(XCB_CONFIG_WINDOW_SIBLING, *sibling);
    configuration.add(XCB_CONFIG_WINDOW_STACK_MODE,
                      handle == kHwndBottom || sibling ? XCB_STACK_MODE_BELOW : XCB_STACK_MODE_ABOVE);
}

}  // namespace

xcb_connection_t* X11Windowing::connection() {
    if (display_ == nullptr) display_ = X11Display::connect();
    return display_ != nullptr ? display_->connection() : nullptr;
}

bool X11Windowing::accepted(xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(display_->connection(), cookie);
    std::free(error);
    return error == nullptr && !display_->broken();
}

bool X11Windowing::isWindow(WindowHandle window) {
    if (!windowId(static_cast<std::uint64_t>(window))) return false;
    xcb_connection_t* c = connection();
    return c != nullptr && queryWindow(c, static_cast<std::uint64_t>(window)).has_value();
}

CursorHandle X11Windowing::loadCursorW(ModuleHandle instance, std::uint32_t cursorId) {
    if (instance != ModuleHandle{} || cursorId != kIdcArrow) return CursorHandle{};
    xcb_connection_t* c = connection();
    if (c == nullptr) return CursorHandle{};
    if (arrow_ == 0) arrow_ = makeArrow(c);
    return CursorHandle{arrow_};
}

xcb_cursor_t X11Windowing::makeArrow(xcb_connection_t* c) {
    static constexpr char kCursorFont[] = "cursor";
    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, sizeof(kCursorFont) - 1, kCursorFont);
    const xcb_cursor_t cursor = xcb_generate_id(c);
    const bool made = accepted(xcb_create_glyph_cursor_checked(
        c, cursor, font, font, kArrowGlyph, kArrowMaskGlyph, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF));
    xcb_close_font(c, font);
    xcb_flush(c);
    return made ? cursor : 0;
}

std::uint16_t X11Windowing::registerClassExW(const WindowClass& windowClass) {
    if (windowClass.className.empty() || classes_.contains(windowClass.className) || nextAtom_ == 0) return 0;
    const std::uint16_t atom = nextAtom_++;
    classes_.emplace(windowClass.className, RegisteredClass{windowClass, atom});
    return atom;
}

WindowHandle X11Windowing::createWindowExW(std::uint32_t /*exStyle*/, std::u16string_view className,
                                           std::u16string_view /*windowName*/, std::uint32_t style,
                                           std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height, WindowHandle parent, std::uint64_t /*menu*/,
                                           ModuleHandle /*instance*/, void* /*param*/) {
    const auto found = classes_.find(className);
    xcb_connection_t* c = connection();
    if (found == classes_.end() || c == nullptr) return WindowHandle{};
    const bool child = (style & kWsChild) != 0;
    const std::optional<xcb_window_t> parentId =
        child ? windowId(static_cast<std::uint64_t>(parent)) : std::optional<xcb_window_t>(display_->root());
    if (!parentId) return WindowHandle{};

    const std::optional<xcb_cursor_t> cursor =
        windowId(static_cast<std::uint64_t>(found->second.windowClass.cursor));
    const std::uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY, cursor.value_or(0)};
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK | (cursor ? XCB_CW_CURSOR : 0);
    const xcb_window_t id = xcb_generate_id(c);
    const xcb_void_cookie_t created = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, id, *parentId, coordinate(x), coordinate(y), side(width), side(height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
    // The check waits for the map as well, so a window made visible is mapped once this returns
    // and other clients (the drawing backend's connection) can draw on it at once.
    if ((style & kWsVisible) != 0) xcb_map_window(c, id);
    if (!accepted(created)) return WindowHandle{};
    windows_[id] = OwnWindow{std::u16string(className), (style & kWsDisabled) != 0};
    return WindowHandle{id};
}

X11Windowing::OwnWindow* X11Windowing::ownWindow(WindowHandle window) {
    const std::optional<xcb_window_t> id = windowId(static_cast<std::uint64_t>(window));
    const auto found = id ? windows_.find(*id) : windows_.end();
    return found != windows_.end() ? &found->second : nullptr;
}

bool X11Windowing::enableWindow(WindowHandle window, bool enable) {
    OwnWindow* own = ownWindow(window);
    if (own == nullptr) return false;
    const bool wasDisabled = own->disabled;
    own->disabled = !enable;
    return wasDisabled;
}

bool X11Windowing::destroyWindow(WindowHandle window) {
    if (ownWindow(window) == nullptr) return false;
    const auto id = static_cast<xcb_window_t>(window);
    forgetWindow(id);
    return accepted(xcb_destroy_window_checked(display_->connection(), id));
}

void X11Windowing::forgetWindow(xcb_window_t window) {
    windows_.erase(window);
    queue_.forget(WindowHandle{window});
}

bool X11Windowing::getClientRect(WindowHandle window, Rect& rect) {
    xcb_connection_t* c = connection();
    if (c == nullptr) return false;
    const std::optional<X11WindowFacts> facts = queryWindow(c, static_cast<std::uint64_t>(window));
    if (!facts) return false;
    rect = Rect{0, 0, facts->width, facts->height};
    return true;
}

bool X11Windowing::setWindowPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height, std::uint32_t flags) {
    const std::optional<xcb_window_t> id = windowId(static_cast<std::uint64_t>(window));
    xcb_connection_t* c = connection();
    if (!id || c == nullptr) return false;
    Configuration configuration;
    if ((flags & kSwpNoMove) == 0) {
        configuration.add(XCB_CONFIG_WINDOW_X, static_cast<std::uint32_t>(coordinate(x)));
        configuration.add(XCB_CONFIG_WINDOW_Y, static_cast<std::uint32_t>(coordinate(y)));
    }
    if ((flags & kSwpNoSize) == 0) {
        configuration.add(XCB_CONFIG_WINDOW_WIDTH, side(width));
        configuration.add(XCB_CONFIG_WINDOW_HEIGHT, side(height));
    }
    if ((flags & kSwpNoZOrder) == 0) addStacking(configuration, insertAfter);
    const xcb_void_cookie_t configured =
        xcb_configure_window_checked(c, *id, configuration.mask, configuration.values);
    std::optional<xcb_void_cookie_t> shown;
    if ((flags & kSwpShowWindow) != 0)
        shown = xcb_map_window_checked(c, *id);
    else if ((flags & kSwpHideWindow) != 0)
        shown = xcb_unmap_window_checked(c, *id);
    const bool ok = accepted(configured);
    return (!shown || accepted(*shown)) && ok;
}

bool X11Windowing::peekMessageW(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin,
                                std::uint32_t filterMax, std::uint32_t removeFlags) {
    if (connection() == nullptr) return false;
    pumpEvents();
    return queue_.peek(message, filter, filterMin, filterMax, removeFlags);
}

// Errors of requests nobody checked and the other structure events carry nothing a window
// procedure is told about here; they are read and dropped.
void X11Windowing::pumpEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(display_->connection())) {
        switch (event->response_type & 0x7F) {
            case XCB_EXPOSE: {
                const xcb_window_t window = reinterpret_cast<xcb_expose_event_t*>(event)->window;
                if (windows_.contains(window)) queue_.postPaint(WindowHandle{window}, messageTime());
                break;
            }
            case XCB_DESTROY_NOTIFY:
                forgetWindow(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
                break;
            default:
                break;
        }
        std::free(event);
    }
}

WindowProc X11Windowing::procedureOf(WindowHandle window) {
    const OwnWindow* own = ownWindow(window);
    if (own == nullptr) return nullptr;
    const auto windowClass = classes_.find(own->className);
    return windowClass != classes_.end() ? windowClass->second.windowClass.windowProc : nullptr;
}

std::int64_t X11Windowing::dispatchMessageW(const WindowMessage& message) {
    if (ownWindow(message.window) == nullptr) return 0;
    const WindowProc procedure = procedureOf(message.window);
    if (procedure == nullptr)
        return defWindowProcW(message.window, message.message, message.wParam, message.lParam);
    return procedure(*this, message.window, message.message, message.wParam, message.lParam);
}

std::int64_t X11Windowing::defWindowProcW(WindowHandle window, std::uint32_t message,
                                          std::uint64_t /*wParam*/, std::int64_t /*lParam*/) {
    if (message != kWmPaint) return 0;
    const WindowProc procedure = procedureOf(window);
    if (procedure != nullptr) procedure(*this, window, kWmEraseBackground, 0, 0);
    return 0;
}

void X11MessageQueue::postPaint(WindowHandle window, std::uint32_t time) {
    const bool waiting = std::any_of(messages_.begin(), messages_.end(), [&](const WindowMessage& m) {
        return m.window == window && m.message == kWmPaint;
    });
    if (!waiting) messages_.push_back(WindowMessage{.window = window, .message = kWmPaint, .time = time});
}

bool X11MessageQueue::peek(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin,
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

void X11MessageQueue::forget(WindowHandle window) {
    std::erase_if(messages_, [&](const WindowMessage& m) { return m.window == window; });
}

}  // namespace agent::platform::x11
