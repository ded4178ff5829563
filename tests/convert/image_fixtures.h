// Images for the colour kernel tests: random content, uniform colours, and frames whose
// bytes are followed by a guard region that the kernels must never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "convert/simd_level.h"
#include "platform/captured_frame.h"

namespace agent::test {

inline std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(generator));
    return bytes;
}

// A desktop image that owns its bytes, lent to the kernels as a CapturedFrame.
struct TestFrame {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    operator CapturedFrame() const { return CapturedFrame{bytes, width, height, "test"}; }
};

inline TestFrame frameOf(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes) {
    return TestFrame{std::move(bytes), width, height};
}

inline TestFrame randomFrame(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    return frameOf(width, height, randomBytes(std::size_t{width} * height * 4, seed));
}

inline TestFrame uniformFrame(std::uint32_t width, std::uint32_t height, std::uint32_t bgra) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(bgra >> (8 * (i % 4)));
    return frameOf(width, height, std::move(bytes));
}

// Every instruction set the fast kernels have that this machine runs.
inline std::vector<SimdLevel> simdLevels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Avx2, SimdLevel::Avx512})
        if (usableSimdLevel(level) == level) levels.push_back(level);
    return levels;
}

inline const char* nameOf(SimdLevel level) {
    switch (level) {
        case SimdLevel::Scalar:
            return "scalar";
        case SimdLevel::Avx2:
            return "avx2";
        case SimdLevel::Avx512:
            return "avx512";
    }
    return "?";
}

}  // namespace agent::test
