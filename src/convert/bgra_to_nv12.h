// BGRA to NV12 with BT.601 limited-range fixed-point arithmetic (Y 16..235, Cb and Cr
// 16..240, each chroma pair the mean of its 2 x 2 block). Stateless; runs on the caller's
// thread and allocates nothing once `nv12` has its capacity.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "convert/simd_level.h"

namespace agent {

// W and H are width and height rounded down to even. Resizes `nv12` to exactly W x H x 3 / 2
// bytes: the luma plane (pitch W), then H / 2 rows of W bytes of Cb, Cr pairs. The input rows
// are read at a pitch of W x 4 bytes; rows that `bgra` is too short to hold convert as black.
// A height below 2 gives an empty output, and so does an image whose W x H x 4 bytes could
// not be addressed (its size comes from the caller, not from `bgra`). Cannot fail.
void bgraToNv12(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& nv12);

// Whether a width x height BGRA image (rounded down to even) can be addressed at all.
bool bgraImageAddressable(std::uint32_t width, std::uint32_t height);

// The same on a chosen instruction set; the bytes do not depend on it.
void bgraToNv12(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& nv12, SimdLevel level);

// The image rows [firstRow, endRow) of what bgraToNv12 makes, written into `nv12`, which already
// holds the whole W x H x 3 / 2 bytes (nothing is written otherwise): their luma rows and the
// chroma rows firstRow / 2 to endRow / 2. Both bounds are rounded down to even, so a range owns
// whole chroma rows, and endRow is limited to H. Rows that `bgra` does not hold convert as
// black, as in bgraToNv12. Ranges that do not overlap write bytes that do not overlap, so
// threads may convert different ranges of one image at once.
void bgraToNv12Rows(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                    std::uint32_t firstRow, std::uint32_t endRow, std::span<std::uint8_t> nv12,
                    SimdLevel level);

}  // namespace agent
