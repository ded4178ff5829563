#include "platform/x11_test_client.h"

#include "platform/x11_xvfb.h"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace agent::testing {

namespace {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* p) {
    return std::unique_ptr<T, decltype(&std::free)>(p, &std::free);
}

bool ok(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

xcb_render_pictformat_t argb32Format(xcb_connection_t* c) {
    auto formats = owned(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (formats == nullptr) return 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_mask == 0xff &&
            f.direct.alpha_shift == 24 && f.direct.red_shift == 16 && f.direct.green_shift == 8 &&
            f.direct.blue_shift == 0)
            return f.id;
    }
    return 0;
}

// The mode of that name that an earlier resize made, or XCB_NONE.
xcb_randr_mode_t existingMode(xcb_connection_t* c, xcb_window_t root, const std::string& name) {
    auto resources =
        owned(xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root), nullptr));
    if (resources == nullptr) return XCB_NONE;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_modes(resources.get());
    const std::uint8_t* names = xcb_randr_get_screen_resources_names(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_modes_length(resources.get()); ++i) {
        if (std::string(names, names + modes[i].name_len) == name) return modes[i].id;
        names += modes[i].name_len;
    }
    return XCB_NONE;
}

}  // namespace

std::unique_ptr<X11TestClient> X11TestClient::connect(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    // The server answers RandR 1.5 and Render requests only after the client named its version.
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    std::free(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    return std::unique_ptr<X11TestClient>(new X11TestClient(c));
}

X11TestClient::X11TestClient(xcb_connection_t* connection)
    : connection_(connection), screen_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data) {}

X11TestClient::~X11TestClient() {
    xcb_disconnect(connection_);
}

void X11TestClient::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11TestClient::grabServer() {
    xcb_grab_server(connection_);
    sync();
}

void X11TestClient::ungrabServer() {
    xcb_ungrab_server(connection_);
    sync();
}

void X11TestClient::fill(const PaintRect& rect, std::uint32_t rgb) {
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, screen_->root, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t r{rect.x, rect.y, rect.width, rect.height};
    xcb_poly_fill_rectangle(connection_, screen_->root, gc, 1, &r);
    xcb_free_gc(connection_, gc);
    sync();
}

xcb_atom_t X11TestClient::atom(const std::string& name) {
    auto reply = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The request is put together here because xcb_randr_set_monitor of libxcb 1.15 aborts on its
// own length assertion for a monitor without outputs.
// The server refuses to set a monitor under a name it lists already, so one of that name is
// deleted first, under a grab of the server so that no other client sees it missing in between.
bool X11TestClient::setMonitor(const std::string& name, const PaintRect& rect) {
    xcb_grab_server(connection_);
    std::free(xcb_request_check(connection_,
                                xcb_randr_delete_monitor_checked(connection_, screen_->root, atom(name))));
    struct {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        std::uint16_t length = 0;
        xcb_window_t window = 0;
        xcb_randr_monitor_info_t info{};
    } request;
    request.window = screen_->root;
    request.info.name = atom(name);
    request.info.x = rect.x;
    request.info.y = rect.y;
    request.info.width = rect.width;
    request.info.height = rect.height;
    request.info.width_in_millimeters = rect.width / 4u;
    request.info.height_in_millimeters = rect.height / 4u;
    iovec parts[3] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie{xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
    xcb_ungrab_server(connection_);
    return ok(connection_, cookie);
}

bool X11TestClient::deleteMonitor(const std::string& name) {
    return ok(connection_, xcb_randr_delete_monitor_checked(connection_, screen_->root, atom(name)));
}

std::vector<PaintRect> X11TestClient::monitors() {
    std::vector<PaintRect> result;
    auto listed = owned(xcb_randr_get_monitors_reply(
        connection_, xcb_randr_get_monitors(connection_, screen_->root, 1), nullptr));
    if (listed == nullptr) return result;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(listed.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it))
        result.push_back(PaintRect{it.data->x, it.data->y, it.data->width, it.data->height});
    return result;
}

bool X11TestClient::firstCrtc(std::uint32_t& crtc, std::uint32_t& output, std::uint32_t& timestamp) {
    auto resources = owned(xcb_randr_get_screen_resources_reply(
        connection_, xcb_randr_get_screen_resources(connection_, screen_->root), nullptr));
    if (resources == nullptr || resources->num_crtcs == 0 || resources->num_outputs == 0) return false;
    crtc = xcb_randr_get_screen_resources_crtcs(resources.get())[0];
    output = xcb_randr_get_screen_resources_outputs(resources.get())[0];
    timestamp = resources->config_timestamp;
    return true;
}

bool X11TestClient::resizeScreen(std::uint16_t width, std::uint16_t height) {
    std::uint32_t crtc = 0, output = 0, timestamp = 0;
    if (!firstCrtc(crtc, output, timestamp)) return false;
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-test";
    // A size set before keeps its mode: the server refuses a second mode of the same name.
    xcb_randr_mode_t id = existingMode(connection_, screen_->root, name);
    if (id == XCB_NONE) {
        xcb_randr_mode_info_t mode{};
        mode.width = width;
        mode.height = height;
        mode.htotal = width;
        mode.vtotal = height;
        mode.name_len = static_cast<std::uint16_t>(name.size());
        auto created = owned(xcb_randr_create_mode_reply(
            connection_, xcb_randr_create_mode(connection_, screen_->root, mode, mode.name_len, name.c_str()),
            nullptr));
        if (created == nullptr) return false;
        id = created->mode;
        if (!ok(connection_, xcb_randr_add_output_mode_checked(connection_, output, id))) return false;
    }
    // The output's mode must fit the screen at every step: a screen that grows grows first.
    auto geometry =
        owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, screen_->root), nullptr));
    if (geometry == nullptr) return false;
    const auto wideWidth = std::max(width, geometry->width);
    const auto wideHeight = std::max(height, geometry->height);
    if ((wideWidth != geometry->width || wideHeight != geometry->height) &&
        !ok(connection_, xcb_randr_set_screen_size_checked(connection_, screen_->root, wideWidth, wideHeight,
                                                           wideWidth / 4u, wideHeight / 4u)))
        return false;
    auto set = owned(xcb_randr_set_crtc_config_reply(
        connection_,
        xcb_randr_set_crtc_config(connection_, crtc, XCB_CURRENT_TIME, timestamp, 0, 0, id,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        nullptr));
    if (set == nullptr || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) return false;
    return ok(connection_, xcb_randr_set_screen_size_checked(connection_, screen_->root, width, height,
                                                             width / 4u, height / 4u));
}

bool X11TestClient::disableOutput() {
    std::uint32_t crtc = 0, output = 0, timestamp = 0;
    if (!firstCrtc(crtc, output, timestamp)) return false;
    auto set = owned(xcb_randr_set_crtc_config_reply(
        connection_,
        xcb_randr_set_crtc_config(connection_, crtc, XCB_CURRENT_TIME, timestamp, 0, 0, XCB_NONE,
                                  XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
        nullptr));
    return set != nullptr && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

void X11TestClient::warpPointer(std::int16_t x, std::int16_t y) {
    xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, x, y);
    sync();
}

bool X11TestClient::setRootCursor(const std::vector<std::uint32_t>& argb, std::uint16_t width,
                                  std::uint16_t height, std::uint16_t hotX, std::uint16_t hotY) {
    const xcb_render_pictformat_t format = argb32Format(connection_);
    if (format == 0 || argb.size() != std::size_t{width} * height) return false;
    xcb_connection_t* c = connection_;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, pixmap, screen_->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, height, 0, 0, 0, 32,
                  static_cast<std::uint32_t>(argb.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(argb.data()));
    const xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, format, 0, nullptr);
    const xcb_cursor_t cursor = xcb_generate_id(c);
    const bool created = ok(c, xcb_render_create_cursor_checked(c, cursor, picture, hotX, hotY));
    if (created) xcb_change_window_attributes(c, screen_->root, XCB_CW_CURSOR, &cursor);
    xcb_render_free_picture(c, picture);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    sync();
    return created;
}

SilencedServer::SilencedServer(XvfbServer& server, X11TestClient& holder, Silence how)
    : server_(server), holder_(holder), how_(how) {
    if (how_ == Silence::kStopped)
        server_.pause();
    else
        holder_.grabServer();
}

SilencedServer::~SilencedServer() {
    if (how_ == Silence::kStopped)
        server_.resume();
    else
        holder_.ungrabServer();
}

}  // namespace agent::testing
