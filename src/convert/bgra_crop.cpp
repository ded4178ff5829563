#include "convert/bgra_crop.h"

#include <cstddef>
#include <cstring>

namespace agent {

void cropBgra(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t width,
              std::uint32_t height, std::vector<std::uint8_t>& out) {
    const std::size_t rowBytes = std::size_t{width} * 4;
    const std::size_t sourcePitch = std::size_t{sourceWidth} * 4;
    out.resize(rowBytes * height);
    if (rowBytes == 0 || height == 0) return;
    if (rowBytes == sourcePitch) {
        std::memcpy(out.data(), source, rowBytes * height);
        return;
    }
    for (std::size_t row = 0; row < height; ++row)
        std::memcpy(out.data() + row * rowBytes, source + row * sourcePitch, rowBytes);
}

}  // namespace agent
