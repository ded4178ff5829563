// A private X server whose root window is repainted every few milliseconds (a new shade and a
// moving square), so that desktop duplication keeps delivering new images, and that a test can resize
// (RandR), give monitors new rectangles, silence (stop or grab) or kill while an agent captures
// it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/x11_test_client.h"
#include "platform/x11_xvfb.h"

namespace agent::fault {

class PaintedScreen {
  public:
    // Null when Xvfb does not come up. `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
    static std::unique_ptr<PaintedScreen> start(const std::string& screen);
    ~PaintedScreen();
    PaintedScreen(const PaintedScreen&) = delete;
    PaintedScreen& operator=(const PaintedScreen&) = delete;

    const std::string& display() const { return server_->display(); }

    // Drives the screen's output with a mode of this size; false when the server refuses.
    bool resize(std::uint16_t width, std::uint16_t height);
    // Gives the RandR monitor of that name this rectangle, defining it if there is none, as
    // `xrandr --delmonitor` and `--setmonitor` do; the server sends no RandR event for it.
    // False when the server refuses.
    bool setMonitor(const std::string& name, const testing::PaintRect& rect);
    // Stops painting and ends the X server, as a crash of the server would.
    void kill();
    // Keeps the server from answering every other client, the painter included, until
    // speakAgain() (which the destructor calls too).
    void silence(testing::Silence how);
    void speakAgain();

  private:
    PaintedScreen(std::unique_ptr<testing::XvfbServer> server,
                  std::unique_ptr<testing::X11TestClient> painter,
                  std::unique_ptr<testing::X11TestClient> controller);
    void stopPainting();

    std::unique_ptr<testing::XvfbServer> server_;
    std::unique_ptr<testing::X11TestClient> controller_;
    std::optional<testing::SilencedServer> silenced_;
    std::atomic<bool> painting_{true};
    std::thread painter_;
};

}  // namespace agent::fault
