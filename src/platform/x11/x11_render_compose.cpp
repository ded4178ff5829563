#include "platform/x11/x11_render_compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace agent::platform::x11 {

namespace {

// Sampling weights and opacity are fixed point with this as 1.0.
constexpr std::uint32_t kOne = 256;
constexpr std::uint32_t kOpaqueWord = 0xFF000000u;

std::uint8_t unorm(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

// The target pixels [first, last) along one axis whose centres lie in [low, high).
struct Span {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

Span coveredPixels(double low, double high, std::uint32_t size) {
    if (!(low < high)) return {};
    const double first = std::clamp(std::ceil(low - 0.5), 0.0, double(size));
    const double last = std::clamp(std::ceil(high - 0.5), 0.0, double(size));
    return Span{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

// Where one target pixel samples the source along one axis: two source pixels and the weight
// of the second.
struct Tap {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t weight = 0;
};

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

// One tap per covered pixel; positions are in source pixels from the source's first edge.
std::vector<Tap> axisTaps(Span span, double low, double high, std::uint32_t sourceSize,
                          InterpolationMode interpolation) {
    std::vector<Tap> taps;
    taps.reserve(span.last - span.first);
    const double scale = sourceSize / (high - low);
    for (std::uint32_t i = span.first; i < span.last; ++i)
        taps.push_back(tapAt((i + 0.5 - low) * scale, sourceSize, interpolation));
    return taps;
}

bool nearestOnly(const std::vector<Tap>& taps) {
    return std::all_of(taps.begin(), taps.end(), [](const Tap& tap) { return tap.weight == 0; });
}

// Opaque pixels at full opacity replace the target: a gather of words.
void copyNearest(const BgraImage& target, const ConstBgraImage& source, Span columns, Span rows,
                 const std::vector<Tap>& columnTaps, const std::vector<Tap>& rowTaps) {
    for (std::uint32_t y = rows.first; y < rows.last; ++y) {
        const std::uint8_t* from = source.pixels + rowTaps[y - rows.first].first * source.pitch;
        std::uint8_t* to = target.pixels + y * target.pitch + std::size_t{columns.first} * 4;
        for (std::size_t i = 0; i < columnTaps.size(); ++i) {
            std::uint32_t word;
            std::memcpy(&word, from + std::size_t{columnTaps[i].first} * 4, 4);
            word |= kOpaqueWord;
            std::memcpy(to + i * 4, &word, 4);
        }
    }
}

// One source row sampled at every column tap, each channel times kOne.
void sampleRow(const std::uint8_t* row, const std::vector<Tap>& columnTaps, bool opaque, std::uint16_t* out) {
    for (std::size_t i = 0; i < columnTaps.size(); ++i) {
        const std::uint8_t* a = row + std::size_t{columnTaps[i].first} * 4;
        const std::uint8_t* b = row + std::size_t{columnTaps[i].second} * 4;
        const std::uint32_t wb = columnTaps[i].weight;
        const std::uint32_t wa = kOne - wb;
        for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<std::uint16_t>(a[c] * wa + b[c] * wb);
        out[i * 4 + 3] = static_cast<std::uint16_t>(opaque ? 255 * kOne : a[3] * wa + b[3] * wb);
    }
}

// Source over: the premultiplied sample times opacity, plus what its alpha leaves of the target.
void blendPixel(const std::uint32_t (&sample)[4], std::uint32_t opacity, std::uint8_t* to) {
    if (opacity == kOne && sample[3] == 255) {
        for (int c = 0; c < 4; ++c) to[c] = static_cast<std::uint8_t>(sample[c]);
        return;
    }
    const std::uint32_t alpha = (sample[3] * opacity + kOne / 2) / kOne;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t scaled = (sample[c] * opacity + kOne / 2) / kOne;
        to[c] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, scaled + (to[c] * (255 - alpha) + 127) / 255));
    }
}

void blendRow(const std::uint16_t* upper, const std::uint16_t* lower, std::uint32_t weight,
              std::uint32_t opacity, std::uint8_t* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t sample[4];
        for (int c = 0; c < 4; ++c)
            sample[c] = (upper[i * 4 + c] * (kOne - weight) + lower[i * 4 + c] * weight + kOne * kOne / 2) /
                        (kOne * kOne);
        blendPixel(sample, opacity, to + i * 4);
    }
}

// Two sampled source rows at a time; a row is sampled once however many target rows use it.
class SampledRows {
  public:
    SampledRows(const ConstBgraImage& source, const std::vector<Tap>& columnTaps, bool opaque)
        : source_(source), columnTaps_(columnTaps), opaque_(opaque) {
        for (auto& row : rows_) row.resize(columnTaps.size() * 4);
    }

    const std::uint16_t* row(std::uint32_t index) {
        for (int slot = 0; slot < 2; ++slot)
            if (indices_[slot] == index) return rows_[slot].data();
        const int slot = next_;
        next_ = 1 - next_;
        indices_[slot] = index;
        sampleRow(source_.pixels + index * source_.pitch, columnTaps_, opaque_, rows_[slot].data());
        return rows_[slot].data();
    }

  private:
    const ConstBgraImage& source_;
    const std::vector<Tap>& columnTaps_;
    bool opaque_;
    std::vector<std::uint16_t> rows_[2];
    std::int64_t indices_[2] = {-1, -1};
    int next_ = 0;
};

void blendSampled(const BgraImage& target, const ConstBgraImage& source, bool opaque, std::uint32_t opacity,
                  Span columns, Span rows, const std::vector<Tap>& columnTaps,
                  const std::vector<Tap>& rowTaps) {
    SampledRows sampled(source, columnTaps, opaque);
    for (std::uint32_t y = rows.first; y < rows.last; ++y) {
        const Tap& tap = rowTaps[y - rows.first];
        const std::uint16_t* upper = sampled.row(tap.first);
        const std::uint16_t* lower = sampled.row(tap.second);
        blendRow(upper, lower, tap.weight, opacity,
                 target.pixels + y * target.pitch + std::size_t{columns.first} * 4, columnTaps.size());
    }
}

std::uint32_t fixedOpacity(float opacity) {
    if (!(opacity > 0.0f)) return 0;
    if (opacity >= 1.0f) return kOne;
    return static_cast<std::uint32_t>(std::lround(opacity * kOne));
}

}  // namespace

void fillBgra(const BgraImage& target, const ColorF& color, AlphaMode targetAlpha) {
    const bool opaque = targetAlpha == AlphaMode::Ignore;
    const float alpha = opaque ? 1.0f : std::clamp(color.a, 0.0f, 1.0f);
    const std::uint8_t pixel[4] = {unorm(color.b * alpha), unorm(color.g * alpha), unorm(color.r * alpha),
                                   unorm(alpha)};
    for (std::uint32_t y = 0; y < target.height; ++y) {
        std::uint8_t* row = target.pixels + y * target.pitch;
        for (std::uint32_t x = 0; x < target.width; ++x) std::memcpy(row + std::size_t{x} * 4, pixel, 4);
    }
}

void drawBgraScaled(const BgraImage& target, const ConstBgraImage& source, AlphaMode sourceAlpha,
                    const RectF& destination, float opacity, InterpolationMode interpolation) {
    if (source.width == 0 || source.height == 0) return;
    const Span columns = coveredPixels(destination.left, destination.right, target.width);
    const Span rows = coveredPixels(destination.top, destination.bottom, target.height);
    const std::uint32_t fixed = fixedOpacity(opacity);
    if (columns.first >= columns.last || rows.first >= rows.last || fixed == 0) return;

    const std::vector<Tap> columnTaps =
        axisTaps(columns, destination.left, destination.right, source.width, interpolation);
    const std::vector<Tap> rowTaps =
        axisTaps(rows, destination.top, destination.bottom, source.height, interpolation);
    const bool opaque = sourceAlpha == AlphaMode::Ignore;
    if (opaque && fixed == kOne && nearestOnly(columnTaps) && nearestOnly(rowTaps))
        copyNearest(target, source, columns, rows, columnTaps, rowTaps);
    else
        blendSampled(target, source, opaque, fixed, columns, rows, columnTaps, rowTaps);
}

}  // namespace agent::platform::x11
