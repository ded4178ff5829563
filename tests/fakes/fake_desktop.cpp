#include "fakes/fake_desktop.h"

#include <cstdlib>

namespace agent::fakes {

using namespace platform;

std::uint64_t FakeDesktop::handOut(Kind kind) {
    const std::uint64_t handle = next_++;
    kinds_[handle] = kind;
    live.insert(handle);
    ++created;
    return handle;
}

bool FakeDesktop::giveBack(std::uint64_t handle, Kind kind) {
    const auto found = kinds_.find(handle);
    if (found == kinds_.end() || found->second != kind || live.erase(handle) == 0) {
        ++misuses;
        return false;
    }
    ++freed;
    return true;
}

std::vector<Rect> FakeDesktop::enumDisplayMonitors() {
    ++enumerations;
    return monitors;
}

std::int32_t FakeDesktop::getSystemMetrics(std::int32_t index) {
    const auto found = metrics.find(index);
    return found == metrics.end() ? 0 : found->second;
}

DcHandle FakeDesktop::getDC(WindowHandle window) {
    if (getDCFails || window != WindowHandle{}) return DcHandle{};
    return DcHandle{handOut(Kind::ScreenDc)};
}

std::int32_t FakeDesktop::releaseDC(WindowHandle, DcHandle dc) {
    return giveBack(static_cast<std::uint64_t>(dc), Kind::ScreenDc) ? 1 : 0;
}

DcHandle FakeDesktop::createCompatibleDC(DcHandle) {
    if (compatibleDCFails) return DcHandle{};
    const std::uint64_t dc = handOut(Kind::MemoryDc);
    selected_[dc] = kStockBitmap;
    return DcHandle{dc};
}

bool FakeDesktop::deleteDC(DcHandle dc) {
    const auto handle = static_cast<std::uint64_t>(dc);
    // Deleting a DC with its own bitmap still selected would leak that bitmap's selection.
    if (selected_.count(handle) && selected_[handle] != kStockBitmap) ++misuses;
    selected_.erase(handle);
    return giveBack(handle, Kind::MemoryDc);
}

GdiObjectHandle FakeDesktop::createDIBSection(DcHandle dc, const BitmapInfoHeader& header,
                                              std::uint32_t usage, void*& bits) {
    dibs.push_back({dc, header, usage});
    bits = nullptr;
    if (dibFails || header.width <= 0 || header.height == 0) return GdiObjectHandle{};
    const std::uint64_t handle = handOut(Kind::Bitmap);
    Bitmap& bitmap = bitmaps_[handle];
    bitmap.width = header.width;
    bitmap.height = std::abs(header.height);
    bitmap.pixels.assign(std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4, 0);
    if (!dibWithoutBits) bits = bitmap.pixels.data();
    return GdiObjectHandle{handle};
}

GdiObjectHandle FakeDesktop::selectObject(DcHandle dc, GdiObjectHandle object) {
    const auto found = selected_.find(static_cast<std::uint64_t>(dc));
    if (found == selected_.end()) {
        ++misuses;
        return GdiObjectHandle{};
    }
    const GdiObjectHandle previous = found->second;
    found->second = object;
    return previous;
}

bool FakeDesktop::deleteObject(GdiObjectHandle object) {
    const auto handle = static_cast<std::uint64_t>(object);
    for (const auto& [dc, selection] : selected_) {
        if (selection == object) ++misuses;  // still selected into a DC
    }
    bitmaps_.erase(handle);
    return giveBack(handle, Kind::Bitmap);
}

bool FakeDesktop::bitBlt(DcHandle destination, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, DcHandle source, std::int32_t sourceX, std::int32_t sourceY,
                         std::uint32_t rop) {
    blts.push_back({destination, x, y, width, height, source, sourceX, sourceY, rop});
    if (bitBltFails) return false;
    const auto dc = selected_.find(static_cast<std::uint64_t>(destination));
    if (dc == selected_.end()) return false;
    const auto target = bitmaps_.find(static_cast<std::uint64_t>(dc->second));
    if (target == bitmaps_.end()) return false;
    Bitmap& bitmap = target->second;
    for (std::int32_t row = 0; row < height && y + row < bitmap.height; ++row) {
        for (std::int32_t column = 0; column < width && x + column < bitmap.width; ++column) {
            std::uint8_t* pixel =
                bitmap.pixels.data() + (std::size_t(y + row) * bitmap.width + x + column) * 4;
            pixel[0] = static_cast<std::uint8_t>(sourceX + column);
            pixel[1] = static_cast<std::uint8_t>(sourceY + row);
            pixel[2] = 0x5A;
            pixel[3] = 0;
        }
    }
    return true;
}

bool FakeDesktop::getCursorInfo(CursorInfo& info) {
    ++cursorQueries;
    if (cursorInfoFails) return false;
    info = cursor;
    return true;
}

bool FakeDesktop::getIconInfo(IconHandle icon, IconInfo& info) {
    iconQueries.push_back(icon);
    if (iconInfoFails) return false;
    info = IconInfo{false, hotspotX, hotspotY, GdiObjectHandle{}, GdiObjectHandle{}};
    if (iconHasMask) info.mask = GdiObjectHandle{handOut(Kind::Bitmap)};
    if (iconHasColor) info.color = GdiObjectHandle{handOut(Kind::Bitmap)};
    return true;
}

bool FakeDesktop::drawIconEx(DcHandle dc, std::int32_t x, std::int32_t y, IconHandle icon, std::int32_t width,
                             std::int32_t height, std::uint32_t animationStep, BrushHandle flickerFreeBrush,
                             std::uint32_t flags) {
    iconDraws.push_back({dc, x, y, icon, width, height, animationStep, flickerFreeBrush, flags});
    return true;
}

}  // namespace agent::fakes
