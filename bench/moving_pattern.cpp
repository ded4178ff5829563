// Keeps the whole screen of an X server changing, the same way on every run, so that two
// capture programs can be measured on equal content: a page of coloured tiles and text lines
// that scrolls a few rows per frame, a box that travels across it and a line of counters.
// All drawing is done by the server from pixmaps it already holds; this program only sends a
// few requests a frame and waits for them to be done, so the frames land on time.
//
// Each frame's time stamp goes into its top-left corner: the block code of frame_stamp.h
// holding CLOCK_MONOTONIC as read just before the code is drawn. The code is drawn into the
// page where the frame's top-left corner lies, and the whole screen is copied from the page in
// one request, so the code reaches the screen with the picture it belongs to: a capture sees
// either the frame before or this one, code and picture together, never a new picture under an
// old code. The page's pixels under the code are put back after the copy. The measuring parent
// reads the code from each side's pictures.
//
//   moving_pattern [--fps N] [--seconds S]      (DISPLAY names the server; S 0 runs until killed)
//
// On SIGTERM or SIGINT, or after S seconds, it prints "painted N late L" on standard error: the
// frames drawn and how many of them started more than half a frame behind their schedule.
#include <signal.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_stamp.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

constexpr std::uint32_t kScrollRows = 6;  // per frame
constexpr std::uint32_t kTile = 48;
constexpr std::uint32_t kUploadRows = 32;  // rows per PutImage, well inside any request limit

struct Screen {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A deterministic pseudo-random sequence, so every run paints the same page.
std::uint32_t nextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Tiles of flat colour with a fine texture, as windows and pictures on a desktop look.
std::vector<std::uint32_t> pageImage(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    std::uint32_t state = 0x2545F491u;
    const std::uint32_t columns = (width + kTile - 1) / kTile;
    std::vector<std::uint32_t> tileColours(std::size_t{columns} * (height / kTile + 1));
    for (std::uint32_t& colour : tileColours) colour = nextRandom(state) & 0x00F0F0F0u;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t tile = tileColours[std::size_t{y / kTile} * columns + x / kTile];
            const std::uint32_t grain = (nextRandom(state) & 0x0F) * 0x010101u;
            pixels[std::size_t{y} * width + x] = (tile + grain) & 0x00FFFFFFu;
        }
    return pixels;
}

xcb_gcontext_t makeGc(const Screen& s, xcb_drawable_t drawable, std::uint32_t foreground,
                      std::uint32_t background, xcb_font_t font) {
    const xcb_gcontext_t gc = xcb_generate_id(s.c);
    const std::uint32_t values[] = {foreground, background, font, 0};
    xcb_create_gc(s.c, gc, drawable,
                  XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT | XCB_GC_GRAPHICS_EXPOSURES, values);
    return gc;
}

void drawText(const Screen& s, xcb_drawable_t drawable, xcb_gcontext_t gc, std::int16_t x, std::int16_t y,
              const std::string& text) {
    xcb_image_text_8(s.c, static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255)), drawable, gc, x,
                     y, text.c_str());
}

// The page is twice the screen's height, so a scroll offset below one page height always
// finds a full screen of it.
xcb_pixmap_t makePage(const Screen& s, xcb_font_t font) {
    const std::uint32_t pageHeight = s.height * 2;
    const xcb_pixmap_t page = xcb_generate_id(s.c);
    xcb_create_pixmap(s.c, s.screen->root_depth, page, s.screen->root, static_cast<std::uint16_t>(s.width),
                      static_cast<std::uint16_t>(pageHeight));
    const xcb_gcontext_t gc = makeGc(s, page, 0x00FFFFFFu, 0x00202020u, font);
    const std::vector<std::uint32_t> pixels = pageImage(s.width, pageHeight);
    for (std::uint32_t y = 0; y < pageHeight; y += kUploadRows) {
        const std::uint32_t rows = std::min(kUploadRows, pageHeight - y);
        xcb_put_image(s.c, XCB_IMAGE_FORMAT_Z_PIXMAP, page, gc, static_cast<std::uint16_t>(s.width),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0,
                      s.screen->root_depth, rows * s.width * 4,
                      reinterpret_cast<const std::uint8_t*>(pixels.data() + std::size_t{y} * s.width));
    }
    // Lines of text over the tiles, like a document or a terminal.
    for (std::uint32_t y = 20, line = 0; y < pageHeight; y += 18, ++line) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "%05u  The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ "
            "abcdefghijklmnopqrstuvwxyz",
            line);
        drawText(s, page, gc, static_cast<std::int16_t>(16 + (line * 37) % 300), static_cast<std::int16_t>(y),
                 text);
    }
    xcb_free_gc(s.c, gc);
    return page;
}

xcb_window_t makeWindow(const Screen& s) {
    const xcb_window_t window = xcb_generate_id(s.c);
    const std::uint32_t values[] = {0, 1};
    xcb_create_window(s.c, XCB_COPY_FROM_PARENT, window, s.screen->root, 0, 0,
                      static_cast<std::uint16_t>(s.width), static_cast<std::uint16_t>(s.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s.screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(s.c, window);
    return window;
}

xcb_pixmap_t makeStampPixmap(const Screen& s) {
    const xcb_pixmap_t pixmap = xcb_generate_id(s.c);
    const auto side = static_cast<std::uint16_t>(bench::kStampColumns * bench::stampCellPixels(s.width));
    xcb_create_pixmap(s.c, s.screen->root_depth, pixmap, s.screen->root, side, side);
    return pixmap;
}

timespec addNanoseconds(timespec t, long long ns) {
    long long total = t.tv_nsec + ns;
    t.tv_sec += static_cast<time_t>(total / 1'000'000'000);
    t.tv_nsec = static_cast<long>(total % 1'000'000'000);
    return t;
}

long long nanosecondsBetween(const timespec& a, const timespec& b) {
    return (static_cast<long long>(b.tv_sec) - a.tv_sec) * 1'000'000'000LL + (b.tv_nsec - a.tv_nsec);
}

struct Painter {
    const Screen& s;
    xcb_window_t window;
    xcb_pixmap_t page;
    xcb_gcontext_t copyGc;
    xcb_gcontext_t boxGc;
    xcb_gcontext_t textGc;
    xcb_pixmap_t stampPixmap;  // the code's square, drawn here and copied whole
    xcb_pixmap_t underStamp;   // the page's pixels that the code covers during a copy
    xcb_gcontext_t blackGc;    // both for the stamp pixmap
    xcb_gcontext_t whiteGc;

    void paint(std::uint64_t frame) {
        const std::uint32_t offset = static_cast<std::uint32_t>((frame * kScrollRows) % s.height);
        const auto side = static_cast<std::uint16_t>(bench::kStampColumns * bench::stampCellPixels(s.width));
        const auto top = static_cast<std::int16_t>(offset);
        xcb_copy_area(s.c, page, underStamp, copyGc, 0, top, 0, 0, side, side);
        stamp();
        xcb_copy_area(s.c, stampPixmap, page, copyGc, 0, 0, 0, top, side, side);
        xcb_copy_area(s.c, page, window, copyGc, 0, top, 0, 0, static_cast<std::uint16_t>(s.width),
                      static_cast<std::uint16_t>(s.height));
        xcb_copy_area(s.c, underStamp, page, copyGc, 0, 0, 0, top, side, side);
        const std::uint32_t boxSize = s.height / 5;
        const std::uint32_t travel = s.width - boxSize;
        const std::uint32_t step = static_cast<std::uint32_t>((frame * 11) % (2 * travel));
        const xcb_rectangle_t box{static_cast<std::int16_t>(step < travel ? step : 2 * travel - step),
                                  static_cast<std::int16_t>(s.height / 3),
                                  static_cast<std::uint16_t>(boxSize), static_cast<std::uint16_t>(boxSize)};
        xcb_poly_fill_rectangle(s.c, window, boxGc, 1, &box);
        char text[96];
        std::snprintf(text, sizeof text, " frame %08llu  offset %04u ",
                      static_cast<unsigned long long>(frame), offset);
        drawText(s, window, textGc, 24, static_cast<std::int16_t>(s.height - 24), text);
        // The frame is on the screen before the next one is scheduled.
        roundTrip();
    }

    // The code of the time now, into stampPixmap.
    void stamp() {
        const auto cell = static_cast<std::uint16_t>(bench::stampCellPixels(s.width));
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t micros = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
                                     static_cast<std::uint64_t>(now.tv_nsec / 1000);
        const std::array<bool, bench::kStampCells> cells = bench::stampCells(micros);
        std::vector<xcb_rectangle_t> white, black;
        for (std::uint32_t i = 0; i < bench::kStampCells; ++i) {
            const xcb_rectangle_t r{static_cast<std::int16_t>((i % bench::kStampColumns) * cell),
                                    static_cast<std::int16_t>((i / bench::kStampColumns) * cell), cell, cell};
            (cells[i] ? white : black).push_back(r);
        }
        xcb_poly_fill_rectangle(s.c, stampPixmap, whiteGc, static_cast<std::uint32_t>(white.size()),
                                white.data());
        xcb_poly_fill_rectangle(s.c, stampPixmap, blackGc, static_cast<std::uint32_t>(black.size()),
                                black.data());
    }

    void roundTrip() { std::free(xcb_get_input_focus_reply(s.c, xcb_get_input_focus(s.c), nullptr)); }
};

struct Options {
    unsigned fps = 60;
    double seconds = 0;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--fps") == 0)
            options.fps = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            options.seconds = std::strtod(argv[i + 1], nullptr);
        else
            return false;
    }
    return options.fps > 0 && options.fps <= 240 && (argc % 2) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: moving_pattern [--fps N] [--seconds S]\n");
        return 2;
    }
    Screen s;
    s.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(s.c)) {
        std::fprintf(stderr, "moving_pattern: cannot open the display\n");
        return 1;
    }
    s.screen = xcb_setup_roots_iterator(xcb_get_setup(s.c)).data;
    s.width = s.screen->width_in_pixels;
    s.height = s.screen->height_in_pixels;

    const xcb_font_t font = xcb_generate_id(s.c);
    xcb_open_font(s.c, font, 5, "fixed");
    const xcb_window_t window = makeWindow(s);
    const xcb_pixmap_t stampPixmap = makeStampPixmap(s);
    const xcb_pixmap_t underStamp = makeStampPixmap(s);
    Painter painter{s,
                    window,
                    makePage(s, font),
                    makeGc(s, window, 0, 0, font),
                    makeGc(s, window, 0x00E04020u, 0, font),
                    makeGc(s, window, 0x00FFFF00u, 0x00000080u, font),
                    stampPixmap,
                    underStamp,
                    makeGc(s, stampPixmap, 0x00000000u, 0, font),
                    makeGc(s, stampPixmap, 0x00FFFFFFu, 0, font)};

    signal(SIGTERM, requestStop);
    signal(SIGINT, requestStop);
    const long long interval = 1'000'000'000LL / options.fps;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    timespec due = start;
    std::uint64_t painted = 0;
    std::uint64_t late = 0;
    while (!stopRequested && !xcb_connection_has_error(s.c)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (options.seconds > 0 && nanosecondsBetween(start, now) >= options.seconds * 1e9) break;
        if (nanosecondsBetween(due, now) > interval / 2) ++late;
        painter.paint(painted++);
        due = addNanoseconds(due, interval);
        // A painter that fell more than a frame behind starts its schedule again from now,
        // rather than drawing a burst of frames to catch up.
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (nanosecondsBetween(due, now) > interval) due = now;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    }
    std::fprintf(stderr, "painted %llu late %llu\n", static_cast<unsigned long long>(painted),
                 static_cast<unsigned long long>(late));
    xcb_disconnect(s.c);
    return 0;
}
