#include "platform/win32/win32_desktop.h"

#include <windows.h>

namespace agent::platform {

static_assert(kSmXVirtualScreen == SM_XVIRTUALSCREEN && kSmYVirtualScreen == SM_YVIRTUALSCREEN);
static_assert(kSmCxVirtualScreen == SM_CXVIRTUALSCREEN && kSmCyVirtualScreen == SM_CYVIRTUALSCREEN);
static_assert(kSrcCopy == SRCCOPY && kCaptureBlt == CAPTUREBLT);
static_assert(kDibRgbColors == DIB_RGB_COLORS && kBiRgb == BI_RGB);
static_assert(kCursorShowing == CURSOR_SHOWING && kDiNormal == DI_NORMAL);
static_assert(sizeof(BITMAPINFOHEADER) == 40);

namespace {

// Handles cross the contract as their numeric value.
template <typename Native, typename Handle>
Native native(Handle handle) {
    return reinterpret_cast<Native>(static_cast<std::uintptr_t>(handle));
}

template <typename Handle, typename Native>
Handle handle(Native native) {
    return Handle{reinterpret_cast<std::uintptr_t>(native)};
}

BOOL CALLBACK appendMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
    reinterpret_cast<std::vector<Rect>*>(list)->push_back(
        Rect{rect->left, rect->top, rect->right, rect->bottom});
    return TRUE;
}

}  // namespace

std::vector<Rect> Win32Desktop::enumDisplayMonitors() {
    std::vector<Rect> monitors;
    EnumDisplayMonitors(nullptr, nullptr, appendMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

std::int32_t Win32Desktop::getSystemMetrics(std::int32_t index) {
    return GetSystemMetrics(index);
}

DcHandle Win32Desktop::getDC(WindowHandle window) {
    return handle<DcHandle>(GetDC(native<HWND>(window)));
}

std::int32_t Win32Desktop::releaseDC(WindowHandle window, DcHandle dc) {
    return ReleaseDC(native<HWND>(window), native<HDC>(dc));
}

DcHandle Win32Desktop::createCompatibleDC(DcHandle dc) {
    return handle<DcHandle>(CreateCompatibleDC(native<HDC>(dc)));
}

bool Win32Desktop::deleteDC(DcHandle dc) {
    return DeleteDC(native<HDC>(dc)) != FALSE;
}

GdiObjectHandle Win32Desktop::createDIBSection(DcHandle dc, const BitmapInfoHeader& header,
                                               std::uint32_t usage, void*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = header.size;
    info.bmiHeader.biWidth = header.width;
    info.bmiHeader.biHeight = header.height;
    info.bmiHeader.biPlanes = header.planes;
    info.bmiHeader.biBitCount = header.bitCount;
    info.bmiHeader.biCompression = header.compression;
    info.bmiHeader.biSizeImage = header.sizeImage;
    info.bmiHeader.biXPelsPerMeter = header.xPelsPerMeter;
    info.bmiHeader.biYPelsPerMeter = header.yPelsPerMeter;
    info.bmiHeader.biClrUsed = header.clrUsed;
    info.bmiHeader.biClrImportant = header.clrImportant;
    bits = nullptr;
    return handle<GdiObjectHandle>(CreateDIBSection(native<HDC>(dc), &info, usage, &bits, nullptr, 0));
}

GdiObjectHandle Win32Desktop::selectObject(DcHandle dc, GdiObjectHandle object) {
    return handle<GdiObjectHandle>(SelectObject(native<HDC>(dc), native<HGDIOBJ>(object)));
}

bool Win32Desktop::deleteObject(GdiObjectHandle object) {
    return DeleteObject(native<HGDIOBJ>(object)) != FALSE;
}

bool Win32Desktop::bitBlt(DcHandle destination, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, DcHandle source, std::int32_t sourceX, std::int32_t sourceY,
                          std::uint32_t rop) {
    return BitBlt(native<HDC>(destination), x, y, width, height, native<HDC>(source), sourceX, sourceY,
                  rop) != FALSE;
}

bool Win32Desktop::getCursorInfo(CursorInfo& info) {
    CURSORINFO out{};
    out.cbSize = sizeof(out);
    if (!GetCursorInfo(&out)) return false;
    info = CursorInfo{out.flags, handle<CursorHandle>(out.hCursor), out.ptScreenPos.x, out.ptScreenPos.y};
    return true;
}

bool Win32Desktop::getIconInfo(IconHandle icon, IconInfo& info) {
    ICONINFO out{};
    if (!GetIconInfo(native<HICON>(icon), &out)) return false;
    info = IconInfo{out.fIcon != FALSE, out.xHotspot, out.yHotspot, handle<GdiObjectHandle>(out.hbmMask),
                    handle<GdiObjectHandle>(out.hbmColor)};
    return true;
}

bool Win32Desktop::drawIconEx(DcHandle dc, std::int32_t x, std::int32_t y, IconHandle icon,
                              std::int32_t width, std::int32_t height, std::uint32_t animationStep,
                              BrushHandle flickerFreeBrush, std::uint32_t flags) {
    return DrawIconEx(native<HDC>(dc), x, y, native<HICON>(icon), width, height, animationStep,
                      native<HBRUSH>(flickerFreeBrush), flags) != FALSE;
}

}  // namespace agent::platform
