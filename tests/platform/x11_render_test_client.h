// The parent application's side of the X11 render tests: an X client of its own that makes,
// resizes and destroys the parent window, asks what the server knows about a window and reads
// back what a window shows. Every call waits until the server has carried it out.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace agent::testing {

class X11RenderTestClient {
  public:
    // Null when the display does not answer.
    static std::unique_ptr<X11RenderTestClient> connect(const std::string& display) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        return std::unique_ptr<X11RenderTestClient>(new X11RenderTestClient(c));
    }
    ~X11RenderTestClient() { xcb_disconnect(c_); }
    X11RenderTestClient(const X11RenderTestClient&) = delete;
    X11RenderTestClient& operator=(const X11RenderTestClient&) = delete;

    // A mapped top-level window filled with 0xRRGGBB, which the window manager-less server
    // shows at (x, y) of the root.
    xcb_window_t createWindow(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                              std::uint32_t rgb = 0x000000) {
        const xcb_window_t window = xcb_generate_id(c_);
        const std::uint32_t values[] = {rgb, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen_->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window);
        sync();
        return window;
    }
    void resize(xcb_window_t window, std::uint16_t width, std::uint16_t height) {
        const std::uint32_t values[] = {width, height};
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        sync();
    }
    void destroy(xcb_window_t window) {
        xcb_destroy_window(c_, window);
        sync();
    }
    xcb_pixmap_t createPixmap() {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen_->root_depth, pixmap, screen_->root, 8, 8);
        sync();
        return pixmap;
    }
    // ClearArea of the whole window: it paints the window's background, if it has one, and
    // with `exposures` the window's owner gets an Expose event.
    void clear(xcb_window_t window, bool exposures) {
        xcb_clear_area(c_, exposures ? 1 : 0, window, 0, 0, 0, 0);
        sync();
    }

    struct WindowState {
        xcb_window_t parent = XCB_NONE;
        std::uint32_t eventMasks = 0;  // what every client selected on the window together
        bool viewable = false;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
    };
    WindowState state(xcb_window_t window) {
        WindowState result;
        auto tree = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        auto attributes =
            own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        auto geometry = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        if (tree == nullptr || attributes == nullptr || geometry == nullptr) return result;
        result.parent = tree->parent;
        result.eventMasks = attributes->all_event_masks;
        result.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        result.width = geometry->width;
        result.height = geometry->height;
        return result;
    }

    // What the rectangle of the window shows, 0xRRGGBB row by row; empty when the server refuses.
    std::vector<std::uint32_t> pixels(xcb_window_t window, std::uint16_t width, std::uint16_t height,
                                      std::int16_t x = 0, std::int16_t y = 0) {
        auto image = own(xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, width, height, ~0u), nullptr));
        std::vector<std::uint32_t> result;
        if (image == nullptr || xcb_get_image_data_length(image.get()) < int(width) * height * 4)
            return result;
        const std::uint8_t* data = xcb_get_image_data(image.get());
        result.resize(std::size_t{width} * height);
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = data[i * 4] | data[i * 4 + 1] << 8 | std::uint32_t{data[i * 4 + 2]} << 16;
        return result;
    }

  private:
    explicit X11RenderTestClient(xcb_connection_t* c)
        : c_(c), screen_(xcb_setup_roots_iterator(xcb_get_setup(c)).data) {}

    template <typename T>
    static std::unique_ptr<T, decltype(&std::free)> own(T* p) {
        return std::unique_ptr<T, decltype(&std::free)>(p, &std::free);
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    const xcb_screen_t* screen_;
};

}  // namespace agent::testing
