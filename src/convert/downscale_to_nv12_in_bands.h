// downscaleBgra followed by bgraToNv12, byte for byte, with the work of a resampled frame split
// into two bands of picture rows that two threads do at the same time: the calling thread the
// rows above the split, a BandWorker the rows from it down. Each band resamples its rows and
// converts them to NV12 a few rows at a time, while they are still in cache, and interpolates
// the source rows it needs itself, so neither waits for the other.
//
// Synchronous: returns when both bands are done, and touches only its arguments (and per-thread
// scratch of both threads, which keeps its capacity, so a caller that reuses its vectors
// allocates nothing after the first frame). Frames that are not resampled take the plain path
// on the calling thread alone.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/band_worker.h"
#include "convert/simd_level.h"
#include "platform/captured_frame.h"

namespace agent {

// The even row that splits a picture of `height` rows into two halves of equal work.
std::uint32_t middleBandRow(std::uint32_t height);

// Fills `bgra`, `nv12`, outWidth and outHeight exactly as downscaleBgra(frame, targetWidth, bgra,
// outWidth, outHeight) and bgraToNv12(bgra, outWidth, outHeight, nv12) do, splitting at the
// middle row.
void downscaleToNv12InBands(const CapturedFrame& frame, std::uint32_t targetWidth, BandWorker& worker,
                            std::vector<std::uint8_t>& bgra, std::vector<std::uint8_t>& nv12,
                            std::uint32_t& outWidth, std::uint32_t& outHeight);

// The same split at `splitRow`, rounded down to even and limited to the picture height (0 leaves
// every row to the worker), on a chosen instruction set; the bytes depend on neither.
void downscaleToNv12InBands(const CapturedFrame& frame, std::uint32_t targetWidth, BandWorker& worker,
                            std::vector<std::uint8_t>& bgra, std::vector<std::uint8_t>& nv12,
                            std::uint32_t& outWidth, std::uint32_t& outHeight, std::uint32_t splitRow,
                            SimdLevel level);

}  // namespace agent
