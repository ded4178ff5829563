#include "frame_stamp.h"

namespace bench {

namespace {

constexpr std::uint32_t kNarrowestPicture = 1920;
constexpr std::uint32_t kBaseCellPixels = 16;
constexpr unsigned kTimeBits = 40;
// A cell's mean luma at most this is a 0, at least kLight a 1; between them it is unclear.
// Black and white are 16 and 235 in limited range, 0 and 255 in full range.
constexpr std::uint32_t kDark = 90;
constexpr std::uint32_t kLight = 160;
// A picture scaled so far that a cell is narrower or lower than this is not read.
constexpr std::uint64_t kSmallestCell = 4;

// CRC-24 of OpenPGP (RFC 4880) over the five bytes of the time, low byte first.
std::uint32_t crc24(std::uint64_t time) {
    std::uint32_t crc = 0xB704CEu;
    for (unsigned byte = 0; byte < kTimeBits / 8; ++byte) {
        crc ^= static_cast<std::uint32_t>((time >> (8 * byte)) & 0xFF) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if ((crc & 0x1000000u) != 0) crc ^= 0x1864CFBu;
        }
    }
    return crc & 0xFFFFFFu;
}

std::uint64_t codeWord(std::uint64_t time) {
    return time | (std::uint64_t{crc24(time)} << kTimeBits);
}

// [first, end) of the picture's pixels that lie inside [from, to) of the screen's, rounded
// inwards and never empty.
struct Span {
    std::uint32_t first;
    std::uint32_t end;
};

Span mapped(std::uint64_t from, std::uint64_t to, std::uint32_t picture, std::uint32_t screen) {
    const auto first = static_cast<std::uint32_t>((from * picture + screen - 1) / screen);
    auto end = static_cast<std::uint32_t>(to * picture / screen);
    if (end <= first) end = first + 1;
    return {first, end};
}

}  // namespace

std::uint32_t stampCellPixels(std::uint32_t screenWidth) {
    const std::uint32_t factor = (screenWidth + kNarrowestPicture - 1) / kNarrowestPicture;
    return kBaseCellPixels * (factor == 0 ? 1 : factor);
}

std::array<bool, kStampCells> stampCells(std::uint64_t paintMicros) {
    const std::uint64_t word = codeWord(paintMicros % kStampTimeModulus);
    std::array<bool, kStampCells> cells{};
    for (std::uint32_t i = 0; i < kStampCells; ++i) cells[i] = ((word >> i) & 1u) != 0;
    return cells;
}

StampReading readStamp(const LumaView& picture, std::uint32_t screenWidth, std::uint32_t screenHeight) {
    StampReading reading;
    if (picture.data == nullptr || screenWidth == 0 || screenHeight == 0) return reading;
    const std::uint64_t cell = stampCellPixels(screenWidth);
    if (kStampColumns * cell > screenWidth || kStampRows * cell > screenHeight ||
        cell * picture.width < kSmallestCell * screenWidth ||
        cell * picture.height < kSmallestCell * screenHeight ||
        mapped(0, kStampColumns * cell, picture.width, screenWidth).end > picture.width ||
        mapped(0, kStampRows * cell, picture.height, screenHeight).end > picture.height)
        return reading;
    std::uint64_t word = 0;
    for (std::uint32_t i = 0; i < kStampCells; ++i) {
        const std::uint64_t left = (i % kStampColumns) * cell;
        const std::uint64_t top = (i / kStampColumns) * cell;
        const Span xs = mapped(left + cell / 4, left + 3 * cell / 4, picture.width, screenWidth);
        const Span ys = mapped(top + cell / 4, top + 3 * cell / 4, picture.height, screenHeight);
        std::uint64_t sum = 0;
        for (std::uint32_t y = ys.first; y < ys.end; ++y) {
            const std::uint8_t* row = picture.data + std::size_t{y} * picture.stride;
            for (std::uint32_t x = xs.first; x < xs.end; ++x) sum += row[x];
        }
        const std::uint64_t mean = sum / (std::uint64_t{xs.end - xs.first} * (ys.end - ys.first));
        if (mean > kDark && mean < kLight) {
            reading.outcome = StampOutcome::Unclear;
            return reading;
        }
        if (mean >= kLight) word |= std::uint64_t{1} << i;
    }
    const std::uint64_t time = word & (kStampTimeModulus - 1);
    if (codeWord(time) != word) {
        reading.outcome = StampOutcome::BadChecksum;
        return reading;
    }
    reading.outcome = StampOutcome::Read;
    reading.paintMicros = time;
    return reading;
}

std::int64_t paintTimeBefore(std::uint64_t paintMicros, std::int64_t laterMicros) {
    const auto modulus = static_cast<std::int64_t>(kStampTimeModulus);
    const auto code = static_cast<std::int64_t>(paintMicros % kStampTimeModulus);
    std::int64_t age = (laterMicros - code) % modulus;
    if (age < 0) age += modulus;
    return laterMicros - age;
}

}  // namespace bench
