// The GDI and USER32 calls that capture the desktop, one operation per platform call: monitor
// enumeration, virtual-screen metrics, device contexts, DIB sections, BitBlt and the pointer.
// Handles are opaque 64-bit values, the null handle is the value 0. The caller owns every handle
// it obtains and gives it back with the matching call (releaseDC, deleteDC, deleteObject); the
// backend frees nothing by itself. Calls run on the thread of the mode that captures; nothing
// here locks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/windowing.h"

namespace agent::platform {

enum class DcHandle : std::uint64_t {};         // HDC
enum class GdiObjectHandle : std::uint64_t {};  // HGDIOBJ: bitmaps and whatever a DC has selected

// HCURSOR is an HICON: a cursor handle is passed wherever an icon is taken.
constexpr IconHandle iconFromCursor(CursorHandle cursor) {
    return IconHandle{static_cast<std::uint64_t>(cursor)};
}

// GetSystemMetrics indexes.
inline constexpr std::int32_t kSmXVirtualScreen = 76;   // SM_XVIRTUALSCREEN
inline constexpr std::int32_t kSmYVirtualScreen = 77;   // SM_YVIRTUALSCREEN
inline constexpr std::int32_t kSmCxVirtualScreen = 78;  // SM_CXVIRTUALSCREEN
inline constexpr std::int32_t kSmCyVirtualScreen = 79;  // SM_CYVIRTUALSCREEN

// Raster operations, DIB and cursor constants, at the platform's values.
inline constexpr std::uint32_t kSrcCopy = 0x00CC0020;     // SRCCOPY
inline constexpr std::uint32_t kCaptureBlt = 0x40000000;  // CAPTUREBLT: layered windows too
inline constexpr std::uint32_t kDibRgbColors = 0;         // DIB_RGB_COLORS
inline constexpr std::uint32_t kBiRgb = 0;                // BI_RGB
inline constexpr std::uint32_t kCursorShowing = 0x1;      // CURSOR_SHOWING
inline constexpr std::uint32_t kDiNormal = 0x3;           // DI_NORMAL

// BITMAPINFOHEADER. A negative height describes rows that run from top to bottom.
struct BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};

// CURSORINFO without cbSize, which the backend fills in: flags, the cursor and its position in
// virtual-screen coordinates.
struct CursorInfo {
    std::uint32_t flags = 0;
    CursorHandle cursor{};
    std::int32_t screenX = 0;
    std::int32_t screenY = 0;
};

// ICONINFO. The caller owns both bitmaps (either may be null) and deletes them.
struct IconInfo {
    bool isIcon = false;
    std::uint32_t hotspotX = 0;
    std::uint32_t hotspotY = 0;
    GdiObjectHandle mask{};
    GdiObjectHandle color{};
};

class Desktop {
  public:
    virtual ~Desktop() = default;

    // EnumDisplayMonitors with no device context and no clipping rectangle, its callback
    // visiting every monitor: the rectangle of each in virtual-screen coordinates, in the order
    // the platform enumerates them.
    virtual std::vector<Rect> enumDisplayMonitors() = 0;
    virtual std::int32_t getSystemMetrics(std::int32_t index) = 0;

    // GetDC: the null window gives the screen's device context; null on failure.
    virtual DcHandle getDC(WindowHandle window) = 0;
    virtual std::int32_t releaseDC(WindowHandle window, DcHandle dc) = 0;
    virtual DcHandle createCompatibleDC(DcHandle dc) = 0;
    virtual bool deleteDC(DcHandle dc) = 0;

    // CreateDIBSection with no file mapping and offset 0: the bitmap and, in `bits`, its
    // pixels, valid until the bitmap is deleted. Null (and `bits` null) on failure.
    virtual GdiObjectHandle createDIBSection(DcHandle dc, const BitmapInfoHeader& header, std::uint32_t usage,
                                             void*& bits) = 0;
    // SelectObject: the object selected before; null on failure.
    virtual GdiObjectHandle selectObject(DcHandle dc, GdiObjectHandle object) = 0;
    virtual bool deleteObject(GdiObjectHandle object) = 0;
    virtual bool bitBlt(DcHandle destination, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height, DcHandle source, std::int32_t sourceX, std::int32_t sourceY,
                        std::uint32_t rop) = 0;

    // GetCursorInfo: leaves `info` as it was on failure.
    virtual bool getCursorInfo(CursorInfo& info) = 0;
    // GetIconInfo: leaves `info` as it was on failure.
    virtual bool getIconInfo(IconHandle icon, IconInfo& info) = 0;
    // DrawIconEx; width and height 0 draw the icon at its own size.
    virtual bool drawIconEx(DcHandle dc, std::int32_t x, std::int32_t y, IconHandle icon, std::int32_t width,
                            std::int32_t height, std::uint32_t animationStep, BrushHandle flickerFreeBrush,
                            std::uint32_t flags) = 0;
};

}  // namespace agent::platform
