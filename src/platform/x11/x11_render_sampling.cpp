#include "platform/x11/x11_render_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace agent::platform::x11 {

namespace {

// Two channels of a pixel word, one in each 16-bit half, so that one multiplication by a
// weight of at most kOne serves both: 255 x 256 still fits a half.
constexpr std::uint32_t kEvenChannels = 0x00FF00FFu;
constexpr std::uint32_t kHalfRounding = 0x00800080u;
constexpr std::uint32_t kOpaqueWord = 0xFF000000u;

// Rows are mixed in blocks of a fixed length, which compilers turn into vector code even at
// their most cautious settings; the rest of a row goes one byte at a time.
constexpr std::size_t kBlock = 32;

std::uint32_t clampedIndex(double index, std::uint32_t size) {
    return static_cast<std::uint32_t>(std::clamp(index, 0.0, double(size - 1)));
}

Tap tapAt(double position, std::uint32_t sourceSize, InterpolationMode interpolation) {
    if (interpolation == InterpolationMode::NearestNeighbor) {
        const std::uint32_t index = clampedIndex(std::floor(position), sourceSize);
        return Tap{index, index, 0};
    }
    const double centre = position - 0.5;
    const double base = std::floor(centre);
    const auto weight = static_cast<std::uint32_t>(std::lround((centre - base) * kOne));
    return Tap{clampedIndex(base, sourceSize), clampedIndex(base + 1, sourceSize), weight};
}

std::uint32_t wordAt(const std::uint8_t* row, std::uint32_t pixel) {
    std::uint32_t word;
    std::memcpy(&word, row + std::size_t{pixel} * 4, 4);
    return word;
}

std::uint32_t mixWords(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t keep = kOne - weight;
    const std::uint32_t even =
        (((a & kEvenChannels) * keep + (b & kEvenChannels) * weight + kHalfRounding) >> 8) & kEvenChannels;
    const std::uint32_t odd =
        (((a >> 8) & kEvenChannels) * keep + ((b >> 8) & kEvenChannels) * weight + kHalfRounding) &
        ~kEvenChannels;
    return even | odd;
}

std::uint8_t mixBytes(std::uint32_t upper, std::uint32_t lower, std::uint32_t keep, std::uint32_t weight) {
    return static_cast<std::uint8_t>((upper * keep + lower * weight + kOne / 2) / kOne);
}

}  // namespace

Span coveredPixels(double low, double high, std::uint32_t size) {
    if (!(low < high)) return {};
    const double first = std::clamp(std::ceil(low - 0.5), 0.0, double(size));
    const double last = std::clamp(std::ceil(high - 0.5), 0.0, double(size));
    return Span{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

std::vector<Tap> axisTaps(Span span, double low, double high, std::uint32_t sourceSize,
                          InterpolationMode interpolation) {
    std::vector<Tap> taps;
    taps.reserve(span.count());
    const double scale = sourceSize / (high - low);
    for (std::uint32_t i = span.first; i < span.last; ++i)
        taps.push_back(tapAt((i + 0.5 - low) * scale, sourceSize, interpolation));
    return taps;
}

bool nearestOnly(const std::vector<Tap>& taps) {
    return std::all_of(taps.begin(), taps.end(), [](const Tap& tap) { return tap.weight == 0; });
}

void sampleColumns(const std::uint8_t* row, const std::vector<Tap>& taps, bool opaque, std::uint8_t* out) {
    const std::uint32_t alpha = opaque ? kOpaqueWord : 0;
    const std::size_t count = taps.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Tap& tap = taps[i];
        const std::uint32_t word =
            mixWords(wordAt(row, tap.first), wordAt(row, tap.second), tap.weight) | alpha;
        std::memcpy(out + i * 4, &word, 4);
    }
}

void mixRows(const std::uint8_t* __restrict upper, const std::uint8_t* __restrict lower, std::uint32_t weight,
             std::size_t count, std::uint8_t* __restrict out) {
    const std::uint32_t keep = kOne - weight;
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k)
            out[i + k] = mixBytes(upper[i + k], lower[i + k], keep, weight);
    for (; i < count; ++i) out[i] = mixBytes(upper[i], lower[i], keep, weight);
}

}  // namespace agent::platform::x11
