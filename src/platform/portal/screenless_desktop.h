// The GDI family on a Wayland session. An X11 client there sees, through XWayland, only the
// windows of other X11 clients on an otherwise black root window, so copying "the screen" that
// way would stream a picture the user never saw. This desktop offers no monitor and no screen
// instead: GDI capture finds nothing to open and the portal's reason for the missing screen
// stands. Every call fails as its Win32 counterpart does; any thread.
#pragma once

#include "platform/desktop.h"

namespace agent::platform::portal {

class ScreenlessDesktop final : public Desktop {
  public:
    std::vector<Rect> enumDisplayMonitors() override { return {}; }
    std::int32_t getSystemMetrics(std::int32_t /*index*/) override { return 0; }

    DcHandle getDC(WindowHandle /*window*/) override { return {}; }
    std::int32_t releaseDC(WindowHandle /*window*/, DcHandle /*dc*/) override { return 0; }
    DcHandle createCompatibleDC(DcHandle /*dc*/) override { return {}; }
    bool deleteDC(DcHandle /*dc*/) override { return false; }

    GdiObjectHandle createDIBSection(DcHandle /*dc*/, const BitmapInfoHeader& /*header*/,
                                     std::uint32_t /*usage*/, void*& bits) override {
        bits = nullptr;
        return {};
    }
    GdiObjectHandle selectObject(DcHandle /*dc*/, GdiObjectHandle /*object*/) override { return {}; }
    bool deleteObject(GdiObjectHandle /*object*/) override { return false; }
    bool bitBlt(DcHandle /*destination*/, std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t /*width*/,
                std::int32_t /*height*/, DcHandle /*source*/, std::int32_t /*sourceX*/,
                std::int32_t /*sourceY*/, std::uint32_t /*rop*/) override {
        return false;
    }

    bool getCursorInfo(CursorInfo& /*info*/) override { return false; }
    bool getIconInfo(IconHandle /*icon*/, IconInfo& /*info*/) override { return false; }
    bool drawIconEx(DcHandle /*dc*/, std::int32_t /*x*/, std::int32_t /*y*/, IconHandle /*icon*/,
                    std::int32_t /*width*/, std::int32_t /*height*/, std::uint32_t /*animationStep*/,
                    BrushHandle /*flickerFreeBrush*/, std::uint32_t /*flags*/) override {
        return false;
    }
};

}  // namespace agent::platform::portal
