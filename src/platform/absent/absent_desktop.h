// The desktop of a machine without a display: no monitors, a virtual screen of zero size, no
// screen device context, and no pointer. Nothing is ever handed out, so nothing can be freed.
#pragma once

#include "platform/desktop.h"

namespace agent::platform {

class AbsentDesktop : public Desktop {
  public:
    std::vector<Rect> enumDisplayMonitors() override { return {}; }
    std::int32_t getSystemMetrics(std::int32_t) override { return 0; }
    DcHandle getDC(WindowHandle) override { return DcHandle{}; }
    std::int32_t releaseDC(WindowHandle, DcHandle) override { return 0; }
    DcHandle createCompatibleDC(DcHandle) override { return DcHandle{}; }
    bool deleteDC(DcHandle) override { return false; }
    GdiObjectHandle createDIBSection(DcHandle, const BitmapInfoHeader&, std::uint32_t, void*& bits) override {
        bits = nullptr;
        return GdiObjectHandle{};
    }
    GdiObjectHandle selectObject(DcHandle, GdiObjectHandle) override { return GdiObjectHandle{}; }
    bool deleteObject(GdiObjectHandle) override { return false; }
    bool bitBlt(DcHandle, std::int32_t, std::int32_t, std::int32_t, std::int32_t, DcHandle, std::int32_t,
                std::int32_t, std::uint32_t) override {
        return false;
    }
    bool getCursorInfo(CursorInfo&) override { return false; }
    bool getIconInfo(IconHandle, IconInfo&) override { return false; }
    bool drawIconEx(DcHandle, std::int32_t, std::int32_t, IconHandle, std::int32_t, std::int32_t,
                    std::uint32_t, BrushHandle, std::uint32_t) override {
        return false;
    }
};

}  // namespace agent::platform
