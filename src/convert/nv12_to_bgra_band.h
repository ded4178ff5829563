// The steps of nv12ToBgra on two luma rows that share a chroma row, one per instruction set.
// Used by nv12ToBgra only; each SIMD step converts a prefix of the band and says how far it
// got, and the portable step finishes the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace agent {

struct Nv12ToBgraBand {
    const std::uint8_t* upperLuma;
    const std::uint8_t* lowerLuma;
    const std::uint8_t* chroma;  // Cb, Cr pairs
    std::uint8_t* upper;         // BGRA, packed
    std::uint8_t* lower;
};

// Pixels [from, to) of the band, both even.
void nv12ToBgraBandScalar(const Nv12ToBgraBand& band, std::size_t from, std::size_t to);

// A prefix of the band's `width` pixels; returns its length.
std::size_t nv12ToBgraBandAvx2(const Nv12ToBgraBand& band, std::size_t width);
std::size_t nv12ToBgraBandAvx512(const Nv12ToBgraBand& band, std::size_t width);

}  // namespace agent
