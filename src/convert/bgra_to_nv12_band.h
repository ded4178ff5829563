// The steps of bgraToNv12 on one 2-row band, one per instruction set. Used by bgraToNv12
// only; each SIMD step converts a prefix of the band and says how far it got, and the
// portable step finishes the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace agent {

// Two input rows (BGRA, packed), their two luma rows and their chroma row.
struct BgraToNv12Band {
    const std::uint8_t* upper;
    const std::uint8_t* lower;
    std::uint8_t* upperLuma;
    std::uint8_t* lowerLuma;
    std::uint8_t* chroma;
};

// Pixels [from, to) of the band, both even.
void bgraToNv12BandScalar(const BgraToNv12Band& band, std::size_t from, std::size_t to);

// A prefix of the band's `width` pixels; returns its length.
std::size_t bgraToNv12BandAvx2(const BgraToNv12Band& band, std::size_t width);
std::size_t bgraToNv12BandAvx512(const BgraToNv12Band& band, std::size_t width);

}  // namespace agent
