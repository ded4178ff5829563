#include "fault/soak_screen.h"

#include "fault/painted_screen.h"
#include "platform/x11_xvfb.h"
#include "support/wayland_session.h"

namespace agent::fault {

namespace {

class X11Screen final : public SoakScreen {
  public:
    explicit X11Screen(std::unique_ptr<PaintedScreen> screen) : screen_(std::move(screen)) {}

    std::vector<client::EnvironmentChange> environment() const override {
        return {{"DISPLAY", screen_->display()}};
    }
    bool resize(std::uint16_t width, std::uint16_t height) override { return screen_->resize(width, height); }

  private:
    std::unique_ptr<PaintedScreen> screen_;
};

// The painter keeps the whole output changing, so that every cast has frames to send; it
// follows the output's mode, fullscreen.
class WaylandScreen final : public SoakScreen {
  public:
    WaylandScreen(std::unique_ptr<test::WaylandSession> session,
                  std::unique_ptr<test::WaylandPainter> painter)
        : session_(std::move(session)), painter_(std::move(painter)) {}

    std::vector<client::EnvironmentChange> environment() const override { return session_->environment(); }
    bool resize(std::uint16_t width, std::uint16_t height) override {
        return session_->setOutputMode(width, height);
    }

  private:
    std::unique_ptr<test::WaylandSession> session_;
    std::unique_ptr<test::WaylandPainter> painter_;
};

}  // namespace

std::unique_ptr<SoakScreen> SoakScreen::start(SoakSource source, std::string& error) {
    if (source == SoakSource::X11) {
        if (!testing::XvfbServer::installed()) {
            error = "Xvfb is not installed";
            return nullptr;
        }
        auto screen = PaintedScreen::start("1280x720x24");
        if (screen == nullptr) {
            error = "Xvfb did not start";
            return nullptr;
        }
        return std::make_unique<X11Screen>(std::move(screen));
    }
    if (!test::WaylandSession::installed()) {
        error = "the Wayland stack's programs are not installed";
        return nullptr;
    }
    auto session = test::WaylandSession::start(error);
    if (session == nullptr) return nullptr;
    auto painter = test::WaylandPainter::start(*session, test::PainterMotion::Moving, error);
    if (painter == nullptr) return nullptr;
    return std::make_unique<WaylandScreen>(std::move(session), std::move(painter));
}

}  // namespace agent::fault
