#include "platform/x11/x11_render_compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/x11/x11_render_sampling.h"

namespace agent::platform::x11 {

namespace {

constexpr std::uint32_t kOpaqueWord = 0xFF000000u;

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
