// GDI and USER32 desktop calls in memory: monitors and metrics chosen by the test, device
// contexts and DIB sections with real pixel buffers, and a ledger of every handle handed out
// and given back, so a test sees leaks, double frees and frees of unknown handles.
// bitBlt fills the destination's selected DIB with a pattern of the source coordinates:
// pixel (x, y) becomes B = low byte of sourceX + x, G = low byte of sourceY + y, R = 0x5A, A = 0.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/desktop.h"

namespace agent::fakes {

class FakeDesktop final : public platform::Desktop {
  public:
    struct Blt {
        platform::DcHandle destination{};
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        platform::DcHandle source{};
        std::int32_t sourceX = 0;
        std::int32_t sourceY = 0;
        std::uint32_t rop = 0;
    };
    struct IconDraw {
        platform::DcHandle dc{};
        std::int32_t x = 0;
        std::int32_t y = 0;
        platform::IconHandle icon{};
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint32_t animationStep = 0;
        platform::BrushHandle brush{};
        std::uint32_t flags = 0;
    };
    struct Dib {
        platform::DcHandle dc{};
        platform::BitmapInfoHeader header;
        std::uint32_t usage = 0;
    };

    static constexpr platform::CursorHandle kCursor{0xC0C0};
    static constexpr platform::GdiObjectHandle kStockBitmap{0x5700C};  // what a new DC has selected

    std::vector<platform::Rect> monitors;
    std::map<std::int32_t, std::int32_t> metrics;  // absent: 0

    // Failures to script.
    bool getDCFails = false;
    bool compatibleDCFails = false;
    bool dibFails = false;
    bool dibWithoutBits = false;
    bool bitBltFails = false;
    bool cursorInfoFails = false;
    bool iconInfoFails = false;

    // The pointer: showing at (0, 0) unless changed; the icon has both bitmaps unless cleared.
    platform::CursorInfo cursor{platform::kCursorShowing, kCursor, 0, 0};
    std::uint32_t hotspotX = 0;
    std::uint32_t hotspotY = 0;
    bool iconHasMask = true;
    bool iconHasColor = true;

    // What was asked.
    int enumerations = 0;
    int cursorQueries = 0;
    std::vector<Dib> dibs;
    std::vector<Blt> blts;
    std::vector<IconDraw> iconDraws;
    std::vector<platform::IconHandle> iconQueries;

    // The ledger: handles handed out and not yet given back, and every wrong give-back.
    std::set<std::uint64_t> live;
    int misuses = 0;
    int created = 0;
    int freed = 0;

    std::vector<platform::Rect> enumDisplayMonitors() override;
    std::int32_t getSystemMetrics(std::int32_t index) override;
    platform::DcHandle getDC(platform::WindowHandle window) override;
    std::int32_t releaseDC(platform::WindowHandle window, platform::DcHandle dc) override;
    platform::DcHandle createCompatibleDC(platform::DcHandle dc) override;
    bool deleteDC(platform::DcHandle dc) override;
    platform::GdiObjectHandle createDIBSection(platform::DcHandle dc,
                                               const platform::BitmapInfoHeader& header, std::uint32_t usage,
                                               void*& bits) override;
    platform::GdiObjectHandle selectObject(platform::DcHandle dc, platform::GdiObjectHandle object) override;
    bool deleteObject(platform::GdiObjectHandle object) override;
    bool bitBlt(platform::DcHandle destination, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, platform::DcHandle source, std::int32_t sourceX, std::int32_t sourceY,
                std::uint32_t rop) override;
    bool getCursorInfo(platform::CursorInfo& info) override;
    bool getIconInfo(platform::IconHandle icon, platform::IconInfo& info) override;
    bool drawIconEx(platform::DcHandle dc, std::int32_t x, std::int32_t y, platform::IconHandle icon,
                    std::int32_t width, std::int32_t height, std::uint32_t animationStep,
                    platform::BrushHandle flickerFreeBrush, std::uint32_t flags) override;

  private:
    enum class Kind { ScreenDc, MemoryDc, Bitmap };
    struct Bitmap {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> pixels;
    };
    std::uint64_t handOut(Kind kind);
    bool giveBack(std::uint64_t handle, Kind kind);

    std::uint64_t next_ = 0x1000;
    std::map<std::uint64_t, Kind> kinds_;
    std::map<std::uint64_t, Bitmap> bitmaps_;
    std::map<std::uint64_t, platform::GdiObjectHandle> selected_;
};

}  // namespace agent::fakes
