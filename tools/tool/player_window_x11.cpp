#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tool/player_window.h"

namespace agent::tool {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

class X11PlayerWindow : public PlayerWindow {
  public:
    X11PlayerWindow(xcb_connection_t* connection, std::uint32_t width, std::uint32_t height,
                    const std::string& title)
        : connection_(connection) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        // A window manager's close button then sends a message instead of cutting the connection.
        protocols_ = internAtom(connection_, "WM_PROTOCOLS");
        deleteWindow_ = internAtom(connection_, "WM_DELETE_WINDOW");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, protocols_, XCB_ATOM_ATOM, 32, 1,
                            &deleteWindow_);
        xcb_map_window(connection_, window_);
        // The agent's own connection must find the window mapped.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    ~X11PlayerWindow() override {
        xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }

    std::uint64_t handle() const override { return window_; }

    bool closed() override {
        if (xcb_connection_has_error(connection_)) return true;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                closed_ =
                    closed_ || (message->type == protocols_ && message->data.data32[0] == deleteWindow_);
            } else if (type == XCB_DESTROY_NOTIFY) {
                closed_ = true;
            }
            std::free(event);
        }
        return closed_;
    }

  private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
    bool closed_ = false;
};

}  // namespace

bool PlayerWindow::exists(std::uint64_t handle, std::string& error) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        error = "no X display to find window " + std::to_string(handle) + " on (DISPLAY is not set)";
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (xcb_connection_has_error(connection)) {
        error = std::string("cannot connect to the X display ") + display;
    } else if (handle > 0xFFFFFFFFu) {
        error = "there is no window " + std::to_string(handle) + " on the X display " + display +
                " (X window ids have 32 bits)";
    } else {
        xcb_generic_error_t* failure = nullptr;
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(handle)), &failure);
        found = reply != nullptr;
        if (!found) error = "there is no window " + std::to_string(handle) + " on the X display " + display;
        std::free(reply);
        std::free(failure);
    }
    xcb_disconnect(connection);
    return found;
}

std::unique_ptr<PlayerWindow> PlayerWindow::open(std::uint32_t width, std::uint32_t height,
                                                 const std::string& title, std::string& error) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        error = "no X display to open a window on (DISPLAY is not set); name a window with --window";
        return nullptr;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        error = std::string("cannot connect to the X display ") + display;
        return nullptr;
    }
    return std::make_unique<X11PlayerWindow>(connection, width, height, title);
}

}  // namespace agent::tool
