// An X client that tests use to change what the server shows: it paints the root window,
// defines RandR monitors, changes the screen size, moves the pointer and sets its image.
// Every call waits until the server has carried it out.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace agent::testing {

class XvfbServer;
enum class Silence;

struct PaintRect {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    bool operator==(const PaintRect&) const = default;
};

class X11TestClient {
  public:
    // Null when the display does not answer.
    static std::unique_ptr<X11TestClient> connect(const std::string& display);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    // Fills the rectangle of the root window with 0xRRGGBB.
    void fill(const PaintRect& rect, std::uint32_t rgb);
    // Adds a RandR monitor of that name, or gives the one of that name this rectangle, at once
    // for every other client (the server sends no RandR event for it); false when it refuses.
    bool setMonitor(const std::string& name, const PaintRect& rect);
    bool deleteMonitor(const std::string& name);
    // The monitors' rectangles in the order the server lists them.
    std::vector<PaintRect> monitors();
    // Drives the one output with a new mode of that size and resizes the screen to it.
    bool resizeScreen(std::uint16_t width, std::uint16_t height);
    // Switches the output off: RandR then lists no monitor.
    bool disableOutput();
    void warpPointer(std::int16_t x, std::int16_t y);
    // Takes the server for this client alone (XGrabServer), so that it answers no other client
    // until ungrabServer(); both return once the server has carried them out.
    void grabServer();
    void ungrabServer();
    // Gives the root window a cursor of premultiplied A, R, G, B words, rows top to bottom.
    bool setRootCursor(const std::vector<std::uint32_t>& argb, std::uint16_t width, std::uint16_t height,
                       std::uint16_t hotX, std::uint16_t hotY);

  private:
    explicit X11TestClient(xcb_connection_t* connection);
    void sync();
    xcb_atom_t atom(const std::string& name);
    bool firstCrtc(std::uint32_t& crtc, std::uint32_t& output, std::uint32_t& timestamp);

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

// Keeps a live server from answering any client but `holder` while it lives: the server's
// process stopped, or `holder` holding a grab of it. Both outlive this object.
class SilencedServer {
  public:
    SilencedServer(XvfbServer& server, X11TestClient& holder, Silence how);
    ~SilencedServer();
    SilencedServer(const SilencedServer&) = delete;
    SilencedServer& operator=(const SilencedServer&) = delete;

  private:
    XvfbServer& server_;
    X11TestClient& holder_;
    Silence how_;
};

}  // namespace agent::testing
