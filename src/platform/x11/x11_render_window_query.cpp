#include "platform/x11/x11_render_window_query.h"

#include <cstdlib>
#include <memory>

namespace agent::platform::x11 {

namespace {

// The top three bits of every X resource id are zero.
constexpr std::uint64_t kResourceIdMask = 0x1FFFFFFFu;

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* raw) {
    return std::unique_ptr<T, decltype(&std::free)>(raw, &std::free);
}

bool wordPixels(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
    return false;
}

const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t visual, std::uint8_t depth) {
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem > 0; xcb_screen_next(&screen))
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem > 0; xcb_depth_next(&d)) {
            if (d.data->depth != depth) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual) return v.data;
        }
    return nullptr;
}

}  // namespace

std::optional<xcb_window_t> windowId(std::uint64_t handle) {
    if (handle == 0 || (handle & ~kResourceIdMask) != 0) return std::nullopt;
    return static_cast<xcb_window_t>(handle);
}

std::optional<X11WindowFacts> queryWindow(xcb_connection_t* connection, std::uint64_t handle) {
    const std::optional<xcb_window_t> id = windowId(handle);
    if (!id || xcb_connection_has_error(connection)) return std::nullopt;
    // Both requests go out before either answer is awaited: one round trip.
    const auto attributesCookie = xcb_get_window_attributes(connection, *id);
    const auto geometryCookie = xcb_get_geometry(connection, *id);
    xcb_generic_error_t* attributesError = nullptr;
    xcb_generic_error_t* geometryError = nullptr;
    auto attributes = owned(xcb_get_window_attributes_reply(connection, attributesCookie, &attributesError));
    auto geometry = owned(xcb_get_geometry_reply(connection, geometryCookie, &geometryError));
    std::free(attributesError);
    std::free(geometryError);
    if (attributes == nullptr || geometry == nullptr) return std::nullopt;
    return X11WindowFacts{geometry->width, geometry->height, geometry->depth, attributes->visual,
                          attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT};
}

bool bgraLayout(xcb_connection_t* connection, xcb_visualid_t visual, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || !wordPixels(setup, depth)) return false;
    const xcb_visualtype_t* type = findVisual(setup, visual, depth);
    return type != nullptr && type->_class == XCB_VISUAL_CLASS_TRUE_COLOR && type->red_mask == 0xFF0000u &&
           type->green_mask == 0xFF00u && type->blue_mask == 0xFFu;
}

}  // namespace agent::platform::x11
