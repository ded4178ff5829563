#include "platform/x11/x11_compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace agent::platform::x11 {

namespace {

// The sampling passes behind drawing an image into a rectangle: which target pixels a
// rectangle covers, where each of them samples the source, and the two one-dimensional passes
// of bilinear filtering over B, G, R, A rows. Weights are fixed point with kOne as 1.0; each
// pass rounds to the nearest byte, so the two orders of the passes differ by at most one.

constexpr std::uint32_t kOne = 256;

// The target pixels [first, last) along one axis whose centres lie in [low, high), within a
// target of `size` pixels; empty for an empty, inverted or not-a-number range.
struct Span {
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    std::uint32_t count() const { return last - first; }
};

// Where one target pixel samples the source along one axis: two source pixels and the weight
// of the second. Pixel centres map onto pixel centres; beyond the source's edge its edge pixel
// repeats. Nearest sampling has weight 0.
struct Tap {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t weight = 0;
};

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

Span coveredPixels(double low, double high, std::uint32_t size) {
    if (!(low < high)) return {};
    const double first = std::clamp(std::ceil(low - 0.5), 0.0, double(size));
    const double last = std::clamp(std::ceil(high - 0.5), 0.0, double(size));
    return Span{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

// One tap per pixel of `span`, for a range [low, high) that shows a source of `sourceSize`.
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

// Across: each tap's two pixels of `row` mixed into one pixel of `out`; with `opaque` every
// alpha comes out 255.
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

// Down: `count` bytes of two rows mixed into `out`, the lower row weighing `weight`.
void mixRows(const std::uint8_t* __restrict upper, const std::uint8_t* __restrict lower, std::uint32_t weight,
             std::size_t count, std::uint8_t* __restrict out) {
    const std::uint32_t keep = kOne - weight;
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k)
            out[i + k] = mixBytes(upper[i + k], lower[i + k], keep, weight);
    for (; i < count; ++i) out[i] = mixBytes(upper[i], lower[i], keep, weight);
}

std::uint8_t unorm(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

std::uint32_t fixedOpacity(float opacity) {
    if (!(opacity > 0.0f)) return 0;
    if (opacity >= 1.0f) return kOne;
    return static_cast<std::uint32_t>(std::lround(opacity * kOne));
}

std::uint8_t* pixelAt(const BgraImage& image, std::uint32_t x, std::uint32_t y) {
    return image.pixels + y * image.pitch + std::size_t{x} * 4;
}

// Opaque pixels at full opacity replace the target: a gather of words.
void copyNearest(const BgraImage& target, const ConstBgraImage& source, Span columns, Span rows,
                 const std::vector<Tap>& columnTaps, const std::vector<Tap>& rowTaps) {
    for (std::uint32_t y = rows.first; y < rows.last; ++y) {
        const std::uint8_t* from = source.pixels + rowTaps[y - rows.first].first * source.pitch;
        std::uint8_t* to = pixelAt(target, columns.first, y);
        for (std::size_t i = 0; i < columnTaps.size(); ++i) {
            std::uint32_t word;
            std::memcpy(&word, from + std::size_t{columnTaps[i].first} * 4, 4);
            word |= kOpaqueWord;
            std::memcpy(to + i * 4, &word, 4);
        }
    }
}

// Source over: premultiplied samples times opacity, plus what their alpha leaves of the target.
void blendOver(const std::uint8_t* samples, std::uint32_t opacity, std::uint8_t* to, std::size_t count) {
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const std::uint32_t alpha = (samples[i + 3] * opacity + kOne / 2) / kOne;
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint32_t scaled = (samples[i + c] * opacity + kOne / 2) / kOne;
            const std::uint32_t kept = (to[i + c] * (255 - alpha) + 127) / 255;
            to[i + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, scaled + kept));
        }
    }
}

// Where one target row's samples go: straight into the target when they replace what is
// there, otherwise into a row of their own that is then blended over the target.
class RowWriter {
  public:
    RowWriter(const BgraImage& target, Span columns, bool replaces, std::uint32_t opacity)
        : target_(target), columns_(columns), replaces_(replaces), opacity_(opacity) {
        if (!replaces) samples_.resize(std::size_t{columns.count()} * 4);
    }
    std::uint8_t* samplesFor(std::uint32_t y) {
        return replaces_ ? pixelAt(target_, columns_.first, y) : samples_.data();
    }
    void finish(std::uint32_t y) {
        if (!replaces_)
            blendOver(samples_.data(), opacity_, pixelAt(target_, columns_.first, y), columns_.count());
    }

  private:
    const BgraImage& target_;
    Span columns_;
    bool replaces_;
    std::uint32_t opacity_;
    std::vector<std::uint8_t> samples_;
};

// Source rows filtered across, two at a time; a row is filtered once however many target rows
// use it.
class FilteredRows {
  public:
    FilteredRows(const ConstBgraImage& source, const std::vector<Tap>& columnTaps, bool opaque)
        : source_(source), columnTaps_(columnTaps), opaque_(opaque) {
        for (auto& row : rows_) row.resize(columnTaps.size() * 4);
    }
    const std::uint8_t* row(std::uint32_t index) {
        for (int slot = 0; slot < 2; ++slot)
            if (indices_[slot] == index) return rows_[slot].data();
        const int slot = next_;
        next_ = 1 - next_;
        indices_[slot] = index;
        sampleColumns(source_.pixels + index * source_.pitch, columnTaps_, opaque_, rows_[slot].data());
        return rows_[slot].data();
    }

  private:
    const ConstBgraImage& source_;
    const std::vector<Tap>& columnTaps_;
    bool opaque_;
    std::vector<std::uint8_t> rows_[2];
    std::int64_t indices_[2] = {-1, -1};
    int next_ = 0;
};

struct Sampling {
    Span columns;
    Span rows;
    std::vector<Tap> columnTaps;
    std::vector<Tap> rowTaps;
    bool opaque = false;
};

void filterColumnsFirst(const ConstBgraImage& source, const Sampling& s, RowWriter& writer) {
    FilteredRows filtered(source, s.columnTaps, s.opaque);
    for (std::uint32_t y = s.rows.first; y < s.rows.last; ++y) {
        const Tap& tap = s.rowTaps[y - s.rows.first];
        mixRows(filtered.row(tap.first), filtered.row(tap.second), tap.weight, s.columnTaps.size() * 4,
                writer.samplesFor(y));
        writer.finish(y);
    }
}

void filterRowsFirst(const ConstBgraImage& source, const Sampling& s, RowWriter& writer) {
    std::vector<std::uint8_t> mixed(std::size_t{source.width} * 4);
    for (std::uint32_t y = s.rows.first; y < s.rows.last; ++y) {
        const Tap& tap = s.rowTaps[y - s.rows.first];
        mixRows(source.pixels + tap.first * source.pitch, source.pixels + tap.second * source.pitch,
                tap.weight, mixed.size(), mixed.data());
        sampleColumns(mixed.data(), s.columnTaps, s.opaque, writer.samplesFor(y));
        writer.finish(y);
    }
}

}  // namespace

void fillBgra(const BgraImage& target, const ColorF& color, AlphaMode targetAlpha) {
    const bool opaque = targetAlpha == AlphaMode::Ignore;
    const float alpha = opaque ? 1.0f : std::clamp(color.a, 0.0f, 1.0f);
    const std::uint8_t pixel[4] = {unorm(color.b * alpha), unorm(color.g * alpha), unorm(color.r * alpha),
                                   unorm(alpha)};
    if (target.height == 0) return;
    const std::size_t rowBytes = std::size_t{target.width} * 4;
    for (std::size_t i = 0; i < rowBytes; ++i) target.pixels[i] = pixel[i % 4];
    for (std::uint32_t y = 1; y < target.height; ++y)
        std::memcpy(target.pixels + y * target.pitch, target.pixels, rowBytes);
}

// A shrinking image is filtered down first, so that only as many rows are filtered as the
// target shows; otherwise across first, so that each source row is filtered only once.
// Either way every target pixel costs one gather from a row.
void drawBgraScaled(const BgraImage& target, const ConstBgraImage& source, AlphaMode sourceAlpha,
                    const RectF& destination, float opacity, InterpolationMode interpolation) {
    if (source.width == 0 || source.height == 0) return;
    Sampling s;
    s.columns = coveredPixels(destination.left, destination.right, target.width);
    s.rows = coveredPixels(destination.top, destination.bottom, target.height);
    const std::uint32_t fixed = fixedOpacity(opacity);
    if (s.columns.count() == 0 || s.rows.count() == 0 || fixed == 0) return;
    s.columnTaps = axisTaps(s.columns, destination.left, destination.right, source.width, interpolation);
    s.rowTaps = axisTaps(s.rows, destination.top, destination.bottom, source.height, interpolation);
    s.opaque = sourceAlpha == AlphaMode::Ignore;

    const bool replaces = s.opaque && fixed == kOne;
    if (replaces && nearestOnly(s.columnTaps) && nearestOnly(s.rowTaps))
        return copyNearest(target, source, s.columns, s.rows, s.columnTaps, s.rowTaps);
    RowWriter writer(target, s.columns, replaces, fixed);
    const bool shrinks = double(destination.bottom) - destination.top < source.height;
    if (shrinks)
        filterRowsFirst(source, s, writer);
    else
        filterColumnsFirst(source, s, writer);
}

}  // namespace agent::platform::x11
