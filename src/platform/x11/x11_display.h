// One connection to the X server named by $DISPLAY, with the facts about its screen that the
// backend needs: the root window, which extensions it speaks, whether its pixels are B, G, R, A
// in memory, and its monitors. Each object that waits for events owns its own connection, so
// that no other object can take its events; calls on one connection come from one thread.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace agent::platform::x11 {

// A rectangle of the root window, in root coordinates.
struct RootRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const RootRect&) const = default;
    bool empty() const { return width == 0 || height == 0; }
    bool intersects(const RootRect& other) const;
};

// A RandR monitor, or the whole root window when RandR lists none.
struct X11Monitor {
    xcb_atom_t name = XCB_ATOM_NONE;  // XCB_ATOM_NONE for the root window
    RootRect rect;
    bool primary = false;

    bool operator==(const X11Monitor&) const = default;
};

class X11Display {
  public:
    // Null when the display name is missing or no server answers under it. An empty name
    // means $DISPLAY.
    static std::shared_ptr<X11Display> connect(const std::string& displayName = {});

    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }
    const std::string& name() const { return name_; }
    // True once the server is gone; every later request on this connection fails.
    bool broken() const { return xcb_connection_has_error(connection_) != 0; }

    bool hasShm() const { return shm_; }
    bool hasDamage() const { return damage_; }
    bool hasRandr() const { return randr_; }
    bool hasXfixes() const { return xfixes_; }
    // The first event code of an extension, as xcb_get_extension_data reports it.
    std::uint8_t damageFirstEvent() const { return damageFirstEvent_; }
    std::uint8_t randrFirstEvent() const { return randrFirstEvent_; }

    // True when the root window's pixels are 32-bit words 0x00RRGGBB (or AARRGGBB) stored
    // least significant byte first, so that an image of it reads B, G, R, A in memory.
    bool bgraPixels() const { return bgraPixels_; }

    // The monitors in the order RandR lists them; the root window alone when RandR lists none
    // or is missing. Empty only when the connection is broken.
    std::vector<X11Monitor> monitors() const;
    // The root window's current size; empty when the connection is broken.
    RootRect rootRect() const;

  private:
    X11Display(xcb_connection_t* connection, int screenNumber, std::string name);
    void queryExtensions();
    bool checkPixelLayout() const;

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
    std::string name_;
    bool shm_ = false;
    bool damage_ = false;
    bool randr_ = false;
    bool randrMonitors_ = false;
    bool xfixes_ = false;
    std::uint8_t damageFirstEvent_ = 0;
    std::uint8_t randrFirstEvent_ = 0;
    bool bgraPixels_ = false;
};

}  // namespace agent::platform::x11
