// GDI and USER32 desktop calls passed through to the real API: each operation is the one call
// it names, with its result unchanged; handles are the platform's own values.
#pragma once

#include "platform/desktop.h"

namespace agent::platform {

class Win32Desktop final : public Desktop {
  public:
    std::vector<Rect> enumDisplayMonitors() override;
    std::int32_t getSystemMetrics(std::int32_t index) override;
    DcHandle getDC(WindowHandle window) override;
    std::int32_t releaseDC(WindowHandle window, DcHandle dc) override;
    DcHandle createCompatibleDC(DcHandle dc) override;
    bool deleteDC(DcHandle dc) override;
    GdiObjectHandle createDIBSection(DcHandle dc, const BitmapInfoHeader& header, std::uint32_t usage,
                                     void*& bits) override;
    GdiObjectHandle selectObject(DcHandle dc, GdiObjectHandle object) override;
    bool deleteObject(GdiObjectHandle object) override;
    bool bitBlt(DcHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                DcHandle source, std::int32_t sourceX, std::int32_t sourceY, std::uint32_t rop) override;
    bool getCursorInfo(CursorInfo& info) override;
    bool getIconInfo(IconHandle icon, IconInfo& info) override;
    bool drawIconEx(DcHandle dc, std::int32_t x, std::int32_t y, IconHandle icon, std::int32_t width,
                    std::int32_t height, std::uint32_t animationStep, BrushHandle flickerFreeBrush,
                    std::uint32_t flags) override;
};

}  // namespace agent::platform
