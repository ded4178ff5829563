// The X server as every family of this backend meets it: a connection and the facts about its
// screen, the memory it shares with this process (MIT-SHM), grabs of the root window into such
// memory, what it says about a window a handle names, and the rectangle arithmetic of the
// contract's Rect. Each object that waits for events owns its own connection, so that no other
// object can take its events; calls on one connection come from one thread.
//
// The capture thread never waits on the server without a bound: a server that is stopped, or
// that another client has grabbed (XGrabServer), answers nothing for as long as that lasts, and
// the thread must still come back to its flags. So connecting has a deadline, and every request
// the capture families wait on goes through X11Display::ask, which waits until a deadline.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The point in time by which the server must have answered; nullopt waits as long as it takes.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// How long connecting waits for the server to set the connection up and to tell which
// extensions it speaks. A local server does it in a millisecond or two.
inline constexpr std::chrono::milliseconds kConnectWait{500};
// The least a request is given, whatever the caller's own time-out: a grab that a damage event
// started at the very end of a wait still gets time to come back.
inline constexpr std::chrono::milliseconds kShortestReplyWait{50};

// `wait` from now.
Deadline deadlineIn(std::chrono::milliseconds wait);
// Milliseconds left until `deadline`, rounded up so that a wait never ends early; -1 for none.
int msUntil(const Deadline& deadline);
// The later of `deadline` and kShortestReplyWait from now; nullopt stays nullopt.
Deadline replyDeadline(const Deadline& deadline);

// How the server answered a request.
enum class Answered {
    Reply,  // with its reply
    Error,  // with an X error
    Late,   // not by the deadline: the answer is taken, and thrown away, when it comes
    Lost,   // the connection is gone
};

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeReply>;

// A request's answer: the reply for Answered::Reply, null otherwise.
template <typename T>
struct Answer {
    Answered outcome = Answered::Lost;
    XcbReply<T> reply;
    unsigned sequence = 0;  // of the request, 0 when none was sent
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
    // Null when the display name is missing or no server answers under it within kConnectWait.
    // An empty name means $DISPLAY. xcb gives the set-up no bound, so it runs on a thread of
    // its own that the caller stops waiting for; a connection that comes later is closed
    // there. While a few such attempts are still unfinished, connecting fails at once.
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

    // Sends one request with `send` (which returns its cookie) and waits for its answer until
    // `deadline`. At most one request is left unanswered on this connection: while an earlier
    // one is late, its answer is waited for first, until the same deadline, and nothing new
    // goes out before it has come (Late then, and `send` is not called), so requests never
    // pile up before a silent server. One thread at a time, as every call on the connection.
    template <typename T, typename Send>
    Answer<T> ask(Send&& send, const Deadline& deadline) {
        Answer<T> answer;
        answer.outcome = settle(deadline);
        if (answer.outcome != Answered::Reply) return answer;
        answer.sequence = send().sequence;
        void* raw = nullptr;
        answer.outcome = await(answer.sequence, deadline, raw);
        answer.reply.reset(static_cast<T*>(raw));
        return answer;
    }
    // Waits until `deadline` for the answer to the late request, if one is: Reply once none is
    // late any more, else Late or Lost. A caller that sends requests without a reply settles
    // first, so that those do not pile up before a silent server either.
    Answered settle(const Deadline& deadline);
    // Waits until the server has carried out every request sent before, as ask does.
    Answered sync(const Deadline& deadline);
    // True while the request of `sequence` went past its deadline unanswered.
    bool late(unsigned sequence) const { return late_ && *late_ == sequence; }
    // How long the server has kept the late request unanswered; zero when none is late.
    std::chrono::steady_clock::duration silentFor() const;

    // The monitors in the order RandR lists them; the root window alone when RandR lists none
    // or is missing. Nullopt when the server does not answer by the deadline or the connection
    // is broken.
    std::optional<std::vector<X11Monitor>> monitors(const Deadline& deadline);
    // The root window's current size, with the same nullopt.
    std::optional<RootRect> rootRect(const Deadline& deadline);

  private:
    X11Display(xcb_connection_t* connection, int screenNumber, std::string name);
    static std::shared_ptr<X11Display> connectNow(const std::string& name);
    void queryExtensions();
    Answered await(unsigned sequence, const Deadline& deadline, void*& reply);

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
    std::optional<unsigned> late_;  // the request left unanswered at its deadline
    std::chrono::steady_clock::time_point lateSince_;
};

// A System V shared memory segment attached by this process and by the X server (MIT-SHM), so
// that images pass between the two without a copy through the socket. It is marked for
// removal as soon as the server has attached it, so the system frees it when the last of the
// two detaches, even if this process dies first.
class ShmSegment {
  public:
    // Answered::Reply with the segment; Error when the segment cannot be made or the server
    // cannot attach it (no MIT-SHM, or a server on another machine); Late or Lost when the
    // server did not say by the deadline.
    static Answered attach(std::shared_ptr<X11Display> display, std::size_t bytes, const Deadline& deadline,
                           std::shared_ptr<ShmSegment>& segment);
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

// A grab's outcome: the image for Answered::Reply, null otherwise. Error covers a rectangle the
// server refuses (it leaves the root window) and memory that cannot be had.
struct GrabbedImage {
    Answered outcome = Answered::Error;
    std::shared_ptr<std::uint8_t> pixels;
};

// Copies rectangles of the root window into memory: with MIT-SHM into a segment shared with the
// server (one request, no copy on this side), and with a plain GetImage only where the server
// cannot share memory with this process (no MIT-SHM, or a remote server).
// One thread at a time; the display's connection must not be read by another thread meanwhile.
class ScreenGrabber {
  public:
    explicit ScreenGrabber(std::shared_ptr<X11Display> display);

    // The image of `rect`, rows rect.width * 4 bytes apart, waited for until `deadline`. A
    // grab writes only into memory that nobody holds any more: an image whose pointer is still
    // held (by a texture that shares it, say) stays unchanged, and the grab takes another
    // block. A shared block whose grab was late stays the server's until that answer has come,
    // since the server still writes into it. Blocks are kept for reuse, at most kKeptBlocks of
    // them; a steady caller that lets go of each image before the next but one grab uses two
    // and attaches or allocates nothing.
    GrabbedImage grab(const RootRect& rect, const Deadline& deadline);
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
    Block* newBlock(std::size_t bytes, const Deadline& deadline, Answered& outcome);
    Answered attachSegment(std::size_t bytes, const Deadline& deadline, Block& block);
    Answered grabShared(const RootRect& rect, const Block& block, const Deadline& deadline);
    Answered grabPlain(const RootRect& rect, std::size_t bytes, const Block& block, const Deadline& deadline);

    std::shared_ptr<X11Display> display_;
    bool tryShm_;
    std::vector<Block> blocks_;
    // The memory of a shared grab that was late, held here until its answer has come.
    std::shared_ptr<std::uint8_t> serverWrites_;
    unsigned serverWritesFor_ = 0;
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
