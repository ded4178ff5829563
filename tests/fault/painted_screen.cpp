#include "fault/painted_screen.h"

#include <chrono>

namespace agent::fault {

namespace {

constexpr auto kRepaintEvery = std::chrono::milliseconds(15);
// Larger than any screen size a test sets: the fill is clipped to the root window.
constexpr std::uint16_t kFillSide = 8192;

}  // namespace

std::unique_ptr<PaintedScreen> PaintedScreen::start(const std::string& screen) {
    auto server = testing::XvfbServer::start(screen);
    if (server == nullptr) return nullptr;
    auto painter = testing::X11TestClient::connect(server->display());
    auto controller = testing::X11TestClient::connect(server->display());
    if (painter == nullptr || controller == nullptr) return nullptr;
    return std::unique_ptr<PaintedScreen>(
        new PaintedScreen(std::move(server), std::move(painter), std::move(controller)));
}

// The painter client belongs to the painting thread alone; resizes go through the other one.
PaintedScreen::PaintedScreen(std::unique_ptr<testing::XvfbServer> server,
                             std::unique_ptr<testing::X11TestClient> painter,
                             std::unique_ptr<testing::X11TestClient> controller)
    : server_(std::move(server)), controller_(std::move(controller)) {
    painter_ = std::thread([this, client = std::move(painter)] {
        std::int16_t step = 0;
        for (std::uint32_t shade = 0x204060; painting_; shade = (shade + 0x030507) & 0xFFFFFF, ++step) {
            client->fill({0, 0, kFillSide, kFillSide}, shade);
            // A square that moves gives the encoder motion as well as a changing colour.
            const auto at = static_cast<std::int16_t>((step * 7) % 512);
            client->fill({at, static_cast<std::int16_t>(at / 2), 96, 96}, ~shade & 0xFFFFFF);
            std::this_thread::sleep_for(kRepaintEvery);
        }
    });
}

PaintedScreen::~PaintedScreen() {
    speakAgain();
    stopPainting();
}

void PaintedScreen::stopPainting() {
    painting_ = false;
    if (painter_.joinable()) painter_.join();
}

bool PaintedScreen::resize(std::uint16_t width, std::uint16_t height) {
    return controller_->resizeScreen(width, height);
}

bool PaintedScreen::setMonitor(const std::string& name, const testing::PaintRect& rect) {
    return controller_->setMonitor(name, rect);
}

void PaintedScreen::kill() {
    speakAgain();
    stopPainting();
    server_->stop();
}

void PaintedScreen::silence(testing::Silence how) {
    silenced_.emplace(*server_, *controller_, how);
}

void PaintedScreen::speakAgain() {
    silenced_.reset();
}

}  // namespace agent::fault
