#include "e2e/x11_screen.h"

#include <chrono>
#include <cstdlib>

namespace agent::e2e {

namespace {

using namespace std::chrono_literals;

constexpr auto kPaintPeriod = 15ms;

testing::PaintRect paintRect(const testing::SceneRect& rect) {
    return {static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
            static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height)};
}

}  // namespace

MovingBlocks::MovingBlocks(const std::string& display, std::uint16_t width, std::uint16_t height)
    : client_(testing::X11TestClient::connect(display)), width_(width), height_(height) {
    if (client_ == nullptr) return;
    const testing::SceneRect bar = testing::sceneAt(0, width_, height_).bar;
    client_->fill({0, 0, width_, height_}, kBackground);
    client_->fill(paintRect(bar), kBar);
    painter_ = std::thread([this] { paint(); });
}

MovingBlocks::~MovingBlocks() {
    stop();
}

void MovingBlocks::stop() {
    stop_ = true;
    if (painter_.joinable()) painter_.join();
}

// Each block is painted over its old place first, so only its new place shows it.
void MovingBlocks::paint() {
    const int top = testing::sceneAt(0, width_, height_).redBlock.y;
    const testing::PaintRect below{0, static_cast<std::int16_t>(top), width_,
                                   static_cast<std::uint16_t>(height_ - top)};
    for (int step = 0; !stop_; ++step) {
        const testing::SceneLayout scene = testing::sceneAt(step, width_, height_);
        client_->fill(below, kBackground);
        client_->fill(paintRect(scene.redBlock), kRedBlock);
        client_->fill(paintRect(scene.greenBlock), kGreenBlock);
        std::this_thread::sleep_for(kPaintPeriod);
    }
}

std::vector<std::uint32_t> screenshot(const std::string& display, std::int16_t x, std::int16_t y,
                                      std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint32_t> pixels;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, width, height, ~0u), nullptr);
        // A 24-bit screen puts each pixel in 4 bytes, B, G, R and a pad byte.
        if (image != nullptr && xcb_get_image_data_length(image) >= int(width) * height * 4) {
            const std::uint8_t* data = xcb_get_image_data(image);
            pixels.resize(std::size_t{width} * height);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = data[i * 4] | data[i * 4 + 1] << 8 | std::uint32_t{data[i * 4 + 2]} << 16;
        }
        std::free(image);
    }
    xcb_disconnect(c);
    return pixels;
}

// Without a Wayland session's variables, so the program captures through X11 whatever session
// the tests run in.
std::vector<client::EnvironmentChange> onDisplay(const std::string& display) {
    return {{"DISPLAY", display},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_SESSION_TYPE", std::nullopt},
            {"MEDIA_AGENT_CAPTURE", std::nullopt}};
}

std::vector<client::EnvironmentChange> withoutDisplay() {
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_SESSION_TYPE", std::nullopt},
            {"MEDIA_AGENT_CAPTURE", std::nullopt}};
}

}  // namespace agent::e2e
