// A Wayland client of the tests' own that fills the output with the moving scene
// (support/moving_scene.h) in a fullscreen window, so that a capture can be judged by its pixels.
//
//   wayland_painter [--still] [--stamp]
//
// It paints a new step on every frame the compositor asks for (the screen then changes at the
// output's rate), or the first step only with --still. With --stamp every picture carries, in its
// top-left corner, the time it is handed to the compositor (CLOCK_MONOTONIC) as the benchmarks'
// block code (bench/frame_stamp.h), for glass-to-parent latency and for telling new pictures from
// repeated ones. Commands on standard input, one a line:
// "still" stops the blocks (the screen stays as it was last painted), "move" starts them again.
// It prints "ready" once the compositor has shown its first picture, and ends at the end of its
// input, so it never outlives the test that started it. Exit status 1: no compositor, or one
// without wl_shm or xdg_wm_base.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "frame_stamp.h"
#include "support/moving_scene.h"
#include "xdg-shell-client-protocol.h"

namespace {

using agent::testing::SceneRect;

// The size until the compositor chooses one: sway leaves it to the client until the window shows.
constexpr int kFirstWidth = 1280;
constexpr int kFirstHeight = 720;

struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;
};

struct Painter {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_callback* frame = nullptr;
    int width = kFirstWidth;
    int height = kFirstHeight;
    int bufferWidth = 0;
    int bufferHeight = 0;
    void* memory = nullptr;
    std::size_t memorySize = 0;
    bool configured = false;
    bool shown = false;
    bool moving = true;
    bool stamped = false;
    bool closed = false;
    int step = 0;
    std::array<Buffer, 2> buffers{};
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& p = *static_cast<Painter*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        p.compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        p.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        p.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

void onPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener{onPing};

void onToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    auto& p = *static_cast<Painter*>(data);
    if (width > 0 && height > 0) {
        p.width = width;
        p.height = height;
    }
}
void onToplevelClose(void* data, xdg_toplevel*) {
    static_cast<Painter*>(data)->closed = true;
}
void onToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void onToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener{onToplevelConfigure, onToplevelClose, onToplevelBounds,
                                              onToplevelCapabilities};

void onSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<Painter*>(data)->configured = true;
}
const xdg_surface_listener kSurfaceListener{onSurfaceConfigure};

void onRelease(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}
const wl_buffer_listener kBufferListener{onRelease};

// Both buffers live in one shared-memory file; each is width x height XRGB8888. Buffers of an
// older size are dropped (the compositor keeps what it shows until the next commit).
bool makeBuffers(Painter& p) {
    for (Buffer& b : p.buffers)
        if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    if (p.memory != nullptr) munmap(p.memory, p.memorySize);
    p.buffers = {};
    const std::size_t stride = static_cast<std::size_t>(p.width) * 4;
    const std::size_t size = stride * static_cast<std::size_t>(p.height);
    p.memorySize = size * p.buffers.size();
    const int fd = memfd_create("wayland-painter", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(p.memorySize)) != 0) return false;
    p.memory = mmap(nullptr, p.memorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p.memory == MAP_FAILED) return false;
    wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, static_cast<std::int32_t>(p.memorySize));
    for (std::size_t i = 0; i < p.buffers.size(); ++i) {
        Buffer& b = p.buffers[i];
        b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(p.memory) + i * size);
        b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(i * size), p.width, p.height,
                                             static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
    p.bufferWidth = p.width;
    p.bufferHeight = p.height;
    return true;
}

void fill(const Painter& p, std::uint32_t* pixels, const SceneRect& r, std::uint32_t colour) {
    for (int y = r.y; y < r.y + r.height && y < p.height; ++y)
        for (int x = r.x; x < r.x + r.width && x < p.width; ++x) pixels[y * p.width + x] = colour;
}

// The block code of the time now, in the top-left corner.
void stamp(const Painter& p, std::uint32_t* pixels) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto micros =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    const auto cells = bench::stampCells(micros);
    const auto side = static_cast<int>(bench::stampCellPixels(static_cast<std::uint32_t>(p.width)));
    for (std::uint32_t i = 0; i < bench::kStampCells; ++i) {
        const int column = static_cast<int>(i % bench::kStampColumns);
        const int row = static_cast<int>(i / bench::kStampColumns);
        fill(p, pixels, {column * side, row * side, side, side}, cells[i] ? 0xFFFFFFu : 0x000000u);
    }
}

void paintNext(Painter& p);

void onFrame(void* data, wl_callback* callback, std::uint32_t) {
    auto& p = *static_cast<Painter*>(data);
    wl_callback_destroy(callback);
    p.frame = nullptr;
    if (!p.shown) {
        p.shown = true;
        std::puts("ready");
        std::fflush(stdout);
    }
    if (p.moving) paintNext(p);
}
const wl_callback_listener kFrameListener{onFrame};

// Draws the scene's current step into a free buffer and shows it; with both buffers still held
// by the compositor the step waits for the next frame.
void paintNext(Painter& p) {
    if ((p.width != p.bufferWidth || p.height != p.bufferHeight) && !makeBuffers(p)) {
        std::fprintf(stderr, "wayland_painter: no shared memory for %dx%d\n", p.width, p.height);
        std::exit(1);
    }
    Buffer* free = nullptr;
    for (Buffer& b : p.buffers)
        if (!b.busy) free = &b;
    if (free != nullptr) {
        const agent::testing::SceneLayout scene = agent::testing::sceneAt(p.step++, p.width, p.height);
        fill(p, free->pixels, {0, 0, p.width, p.height}, agent::testing::kBackground);
        fill(p, free->pixels, scene.bar, agent::testing::kBar);
        fill(p, free->pixels, scene.redBlock, agent::testing::kRedBlock);
        fill(p, free->pixels, scene.greenBlock, agent::testing::kGreenBlock);
        if (p.stamped) stamp(p, free->pixels);
        wl_surface_attach(p.surface, free->buffer, 0, 0);
        wl_surface_damage_buffer(p.surface, 0, 0, p.width, p.height);
        free->busy = true;
    }
    p.frame = wl_surface_frame(p.surface);
    wl_callback_add_listener(p.frame, &kFrameListener, &p);
    wl_surface_commit(p.surface);
}

// Reads the commands that are waiting; false at the end of input.
bool readCommands(Painter& p, std::string& pending) {
    char chunk[256];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return n < 0 && errno == EINTR;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const std::string line = pending.substr(0, end);
        if (line == "still") p.moving = false;
        if (line == "move" && !p.moving) {
            p.moving = true;
            if (p.frame == nullptr) paintNext(p);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Painter p;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--still") == 0) p.moving = false;
        if (std::strcmp(argv[i], "--stamp") == 0) p.stamped = true;
    }
    p.display = wl_display_connect(nullptr);
    if (p.display == nullptr) {
        std::fprintf(stderr, "wayland_painter: no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(p.display);
    wl_registry_add_listener(registry, &kRegistryListener, &p);
    wl_display_roundtrip(p.display);
    if (p.compositor == nullptr || p.shm == nullptr || p.wmBase == nullptr) {
        std::fprintf(stderr, "wayland_painter: the compositor lacks wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(p.wmBase, &kWmBaseListener, &p);
    p.surface = wl_compositor_create_surface(p.compositor);
    p.xdgSurface = xdg_wm_base_get_xdg_surface(p.wmBase, p.surface);
    xdg_surface_add_listener(p.xdgSurface, &kSurfaceListener, &p);
    p.toplevel = xdg_surface_get_toplevel(p.xdgSurface);
    xdg_toplevel_add_listener(p.toplevel, &kToplevelListener, &p);
    xdg_toplevel_set_title(p.toplevel, "wayland_painter");
    xdg_toplevel_set_fullscreen(p.toplevel, nullptr);
    wl_surface_commit(p.surface);
    while (!p.configured) {
        if (wl_display_dispatch(p.display) < 0) return 1;
    }
    paintNext(p);

    std::string pending;
    while (!p.closed) {
        wl_display_dispatch_pending(p.display);
        wl_display_flush(p.display);
        std::array<pollfd, 2> fds{{{wl_display_get_fd(p.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return 1;
        if ((fds[0].revents & POLLIN) != 0 && wl_display_dispatch(p.display) < 0) return 1;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0 && !readCommands(p, pending)) break;
    }
    wl_display_disconnect(p.display);
    return 0;
}
