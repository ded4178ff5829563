#include "render/image_placement.h"

#include <algorithm>

namespace agent {

platform::RectF placeImage(ScaleMode mode, platform::SizeU target, std::uint32_t imageWidth,
                           std::uint32_t imageHeight) {
    const auto targetW = static_cast<float>(target.width);
    const auto targetH = static_cast<float>(target.height);
    const auto imageW = static_cast<float>(imageWidth);
    const auto imageH = static_cast<float>(imageHeight);
    float width = targetW;
    float height = targetH;
    if (mode == ScaleMode::Fit) {
        const float scale = std::min(targetH / imageH, targetW / imageW);
        width = imageW * scale;
        height = imageH * scale;
    } else if (mode == ScaleMode::Center) {
        width = std::min(targetW, imageW);
        height = std::min(targetH, imageH);
    }
    const float left = (targetW - width) * 0.5f;
    const float top = (targetH - height) * 0.5f;
    return platform::RectF{left, top, left + width, top + height};
}

platform::InterpolationMode interpolationFor(ScaleMode mode) {
    return mode == ScaleMode::Center ? platform::InterpolationMode::NearestNeighbor
                                     : platform::InterpolationMode::Linear;
}

}  // namespace agent
