// The X server as every family of this backend meets it: a connection and the facts about its
// screen, the memory it shares with this process (MIT-SHM), grabs of the root window into such
// memory, what it says about a window a handle names, and the rectangle arithmetic of the
// contract's Rect. Each object that waits for events owns its own connection, so that no other
// object can take its events; calls on one connection come from one thread.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windowing.h"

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

// One connection to the X server named by $DISPLAY, with the facts about its screen that the
// backend needs: the root window, which extensions it speaks, whether its pixels are B, G, R, A
// in memory, and its monitors.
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

    // bgraLayout for the root window's visual and depth: an image of the root reads B, G, R, A
    // in memory.
    bool bgraPixels() const { return bgraPixels_; }

    // The monitors in the order RandR lists them; the root window alone when RandR lists none
    // or is missing. Empty only when the connection is broken.
    std::vector<X11Monitor> monitors() const;
    // The root window's current size; empty when the connection is broken.
    RootRect rootRect() const;

  private:
    X11Display(xcb_connection_t* connection, int screenNumber, std::string name);
    void queryExtensions();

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

// A System V shared memory segment attached by this process and by the X server (MIT-SHM), so
// that images pass between the two without a copy through the socket. It is marked for
// removal as soon as the server has attached it, so the system frees it when the last of the
// two detaches, even if this process dies first.
class ShmSegment {
  public:
    // Null when the segment cannot be made or the server cannot attach it (no MIT-SHM, or a
    // server on another machine).
    static std::shared_ptr<ShmSegment> attach(std::shared_ptr<X11Display> display, std::size_t bytes);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    xcb_shm_seg_t id() const { return id_; }
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    ShmSegment(std::shared_ptr<X11Display> display, xcb_shm_seg_t id, std::uint8_t* data, std::size_t size)
        : display_(std::move(display)), id_(id), data_(data), size_(size) {}

    std::shared_ptr<X11Display> display_;
    xcb_shm_seg_t id_;
    std::uint8_t* data_;
    std::size_t size_;
};

// Copies rectangles of the root window into memory: with MIT-SHM into a segment shared with the
// server (one request, no copy on this side), and with a plain GetImage only where the server
// cannot share memory with this process (no MIT-SHM, or a remote server).
// One thread at a time; the display's connection must not be read by another thread meanwhile.
class ScreenGrabber {
  public:
    explicit ScreenGrabber(std::shared_ptr<X11Display> display);

    // The image of `rect`, rows rect.width * 4 bytes apart, or null when the server refuses it
    // (the rectangle leaves the root window, the connection is gone). A grab writes only into
    // memory that nobody holds any more: an image whose pointer is still held (by a texture
    // that shares it, say) stays unchanged, and the grab takes another block. Blocks are kept
    // for reuse, at most kKeptBlocks of them; a steady caller that lets go of each image
    // before the next but one grab uses two and attaches or allocates nothing.
    std::shared_ptr<std::uint8_t> grab(const RootRect& rect);
    bool sharesMemory() const { return !blocks_.empty() && blocks_.back().segment != 0; }

  private:
    static constexpr std::size_t kKeptBlocks = 3;

    // A segment shared with the server (id not 0) or, without MIT-SHM, plain memory.
    struct Block {
        std::shared_ptr<std::uint8_t> memory;
        std::size_t capacity = 0;
        xcb_shm_seg_t segment = 0;
    };

    Block* freeBlock(std::size_t bytes);
    Block* newBlock(std::size_t bytes);
    bool attachSegment(std::size_t bytes, Block& block);
    bool grabShared(const RootRect& rect, const Block& block);
    bool grabPlain(const RootRect& rect, std::size_t bytes, const Block& block);

    std::shared_ptr<X11Display> display_;
    bool tryShm_;
    std::vector<Block> blocks_;
};

// What the server says about a window that a handle names, for the windowing and drawing
// families alike. A handle is an X window id; a value that cannot be one (0, or wider than the
// 29 bits of an X resource id) names no window and is never sent to the server.
struct X11WindowFacts {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    bool inputOutput = false;  // false for an InputOnly window, which cannot be drawn on
};

// The X id in a handle, or nullopt when the value cannot be one.
std::optional<xcb_window_t> windowId(std::uint64_t handle);

// Asks the server (one round trip); nullopt when the id names no window, a pixmap included,
// or the connection is gone.
std::optional<X11WindowFacts> queryWindow(xcb_connection_t* connection, std::uint64_t handle);

// True when images of `depth` on windows of `visual` are 32-bit words 0x??RRGGBB stored least
// significant byte first, so that they read and write as B, G, R, A memory unchanged. The depth
// is 24 (the fourth byte is padding) or 32 (it is alpha).
bool bgraLayout(xcb_connection_t* connection, xcb_visualid_t visual, std::uint8_t depth);

// The overlap of two rectangles; empty (right <= left or bottom <= top) when they do not meet.
Rect intersect(const Rect& a, const Rect& b);
bool isEmpty(const Rect& r);
bool sameRect(const Rect& a, const Rect& b);

}  // namespace agent::platform::x11
