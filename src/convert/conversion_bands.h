// The steps of the two colour conversions on one band of rows, one per instruction set. Used by
// bgraToNv12 and nv12ToBgra only. Each SIMD step converts a prefix of the band's `width` pixels
// and returns its length; the portable step converts pixels [from, to), both even, and finishes
// the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace agent {

// bgraToNv12 on one 2-row band: two input rows (BGRA, packed), their two luma rows and their
// chroma row.
struct BgraToNv12Band {
    const std::uint8_t* upper;
    const std::uint8_t* lower;
    std::uint8_t* upperLuma;
    std::uint8_t* lowerLuma;
    std::uint8_t* chroma;
};

void bgraToNv12BandScalar(const BgraToNv12Band& band, std::size_t from, std::size_t to);

std::size_t bgraToNv12BandAvx2(const BgraToNv12Band& band, std::size_t width);
std::size_t bgraToNv12BandAvx512(const BgraToNv12Band& band, std::size_t width);

// nv12ToBgra on two luma rows that share a chroma row.
struct Nv12ToBgraBand {
    const std::uint8_t* upperLuma;
    const std::uint8_t* lowerLuma;
    const std::uint8_t* chroma;  // Cb, Cr pairs
    std::uint8_t* upper;         // BGRA, packed
    std::uint8_t* lower;
};

void nv12ToBgraBandScalar(const Nv12ToBgraBand& band, std::size_t from, std::size_t to);

std::size_t nv12ToBgraBandAvx2(const Nv12ToBgraBand& band, std::size_t width);
std::size_t nv12ToBgraBandAvx512(const Nv12ToBgraBand& band, std::size_t width);

}  // namespace agent
