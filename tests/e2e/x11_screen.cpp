#include "e2e/x11_screen.h"

#include <chrono>
#include <cstdlib>

namespace agent::e2e {

namespace {

using namespace std::chrono_literals;

constexpr auto kPaintPeriod = 15ms;

}  // namespace

MovingBlocks::MovingBlocks(const std::string& display, std::uint16_t width, std::uint16_t height)
    : client_(testing::X11TestClient::connect(display)), width_(width), height_(height) {
    if (client_ == nullptr) return;
    client_->fill({0, 0, width_, height_}, kBackground);
    client_->fill({0, 0, width_, static_cast<std::uint16_t>(height_ / 8)}, kBar);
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
    const auto side = static_cast<std::uint16_t>(height_ / 4);
    const auto top = static_cast<std::int16_t>(height_ / 4);
    const int travel = width_ - side;
    for (int step = 0; !stop_; ++step) {
        const int phase = (step * 4) % (2 * travel);
        const auto x = static_cast<std::int16_t>(phase < travel ? phase : 2 * travel - phase);
        client_->fill({0, top, width_, static_cast<std::uint16_t>(height_ - top)}, kBackground);
        client_->fill({x, top, side, side}, kRedBlock);
        client_->fill({static_cast<std::int16_t>(travel - x),
                       static_cast<std::int16_t>(top + side + side / 2), side, side},
                      kGreenBlock);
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
