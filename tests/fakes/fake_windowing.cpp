#include "fakes/fake_windowing.h"

#include <algorithm>

namespace agent::fakes {

using platform::WindowHandle;

WindowHandle FakeWindowing::allocate() {
    const WindowHandle handle{nextHandle_};
    nextHandle_ += 0x10;
    return handle;
}

WindowHandle FakeWindowing::addForeignWindow(std::int32_t width, std::int32_t height) {
    const WindowHandle handle = allocate();
    windows[handle].client = platform::Rect{0, 0, width, height};
    return handle;
}

void FakeWindowing::post(WindowHandle window, std::uint32_t message) {
    queue_.push_back(platform::WindowMessage{.window = window, .message = message});
}

std::size_t FakeWindowing::pending(WindowHandle window) const {
    return static_cast<std::size_t>(std::count_if(
        queue_.begin(), queue_.end(), [&](const auto& queued) { return queued.window == window; }));
}

bool FakeWindowing::isWindow(WindowHandle window) {
    const auto found = windows.find(window);
    return found != windows.end() && found->second.alive;
}

platform::CursorHandle FakeWindowing::loadCursorW(platform::ModuleHandle instance, std::uint32_t cursorId) {
    if (instance == platform::ModuleHandle{} && cursorId == platform::kIdcArrow) return kArrowCursor;
    return platform::CursorHandle{};
}

std::uint16_t FakeWindowing::registerClassExW(const platform::WindowClass& windowClass) {
    log.push_back("registerClass");
    if (classNamed(windowClass.className) != nullptr) return 0;
    registeredClasses.push_back(windowClass);
    return classAtom;
}

const platform::WindowClass* FakeWindowing::classNamed(std::u16string_view name) const {
    for (const auto& windowClass : registeredClasses)
        if (windowClass.className == name) return &windowClass;
    return nullptr;
}

WindowHandle FakeWindowing::createWindowExW(std::uint32_t exStyle, std::u16string_view className,
                                            std::u16string_view windowName, std::uint32_t style,
                                            std::int32_t x, std::int32_t y, std::int32_t width,
                                            std::int32_t height, WindowHandle parent, std::uint64_t menu,
                                            platform::ModuleHandle instance, void* param) {
    log.push_back("create");
    if (failCreate || (parent != WindowHandle{} && !isWindow(parent))) return WindowHandle{};
    const WindowHandle handle = allocate();
    windows[handle] = Window{.parent = parent,
                             .client = platform::Rect{0, 0, width, height},
                             .exStyle = exStyle,
                             .style = style,
                             .className = std::u16string(className),
                             .windowName = std::u16string(windowName),
                             .x = x,
                             .y = y,
                             .menu = menu,
                             .instance = instance,
                             .param = param};
    created.push_back(handle);
    return handle;
}

bool FakeWindowing::enableWindow(WindowHandle window, bool enable) {
    log.push_back("enable");
    if (!isWindow(window)) return false;
    auto found = windows.find(window);
    const bool wasDisabled = !found->second.enabled;
    found->second.enabled = enable;
    return wasDisabled;
}

bool FakeWindowing::destroyWindow(WindowHandle window) {
    log.push_back("destroy");
    destroyed.push_back(window);
    if (!isWindow(window)) return false;
    windows[window].alive = false;
    std::erase_if(queue_, [&](const auto& queued) { return queued.window == window; });
    return true;
}

bool FakeWindowing::getClientRect(WindowHandle window, platform::Rect& rect) {
    if (!isWindow(window)) return false;
    rect = windows[window].client;
    return true;
}

bool FakeWindowing::setWindowPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x,
                                 std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::uint32_t flags) {
    log.push_back("setWindowPos");
    windowPositions.push_back(WindowPos{window, insertAfter, x, y, width, height, flags});
    if (!isWindow(window)) return false;
    auto found = windows.find(window);
    found->second.x = x;
    found->second.y = y;
    found->second.client = platform::Rect{0, 0, width, height};
    return true;
}

bool FakeWindowing::peekMessageW(platform::WindowMessage& message, WindowHandle filter,
                                 std::uint32_t filterMin, std::uint32_t filterMax,
                                 std::uint32_t removeFlags) {
    const bool allMessages = filterMin == 0 && filterMax == 0;
    auto found = std::find_if(queue_.begin(), queue_.end(), [&](const auto& queued) {
        return (filter == WindowHandle{} || queued.window == filter) &&
               (allMessages || (queued.message >= filterMin && queued.message <= filterMax));
    });
    if (found == queue_.end()) return false;
    message = *found;
    if ((removeFlags & platform::kPmRemove) != 0) queue_.erase(found);
    return true;
}

bool FakeWindowing::translateMessage(const platform::WindowMessage& message) {
    translated.push_back(message);
    return false;
}

std::int64_t FakeWindowing::dispatchMessageW(const platform::WindowMessage& message) {
    dispatched.push_back(message);
    auto window = windows.find(message.window);
    const platform::WindowClass* windowClass =
        window == windows.end() ? nullptr : classNamed(window->second.className);
    const std::int64_t answer =
        windowClass != nullptr && windowClass->windowProc != nullptr
            ? windowClass->windowProc(*this, message.window, message.message, message.wParam, message.lParam)
            : defWindowProcW(message.window, message.message, message.wParam, message.lParam);
    dispatchAnswers.push_back(answer);
    return answer;
}

std::int64_t FakeWindowing::defWindowProcW(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                           std::int64_t lParam) {
    defaultCalls.push_back(DefaultCall{window, message, wParam, lParam});
    return kDefaultAnswer;
}

}  // namespace agent::fakes
