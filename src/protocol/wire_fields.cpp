#include "protocol/wire_fields.h"

#include <algorithm>
#include <bit>

namespace agent {

namespace {

template <typename T>
void putLittleEndian(std::span<std::uint8_t> record, std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <typename T>
T getLittleEndian(std::span<const std::uint8_t> record, std::size_t offset) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(record[offset + i]) << (8 * i);
    return value;
}

}  // namespace

void putU16(std::span<std::uint8_t> record, std::size_t offset, std::uint16_t value) {
    putLittleEndian(record, offset, value);
}

void putU32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value) {
    putLittleEndian(record, offset, value);
}

void putU64(std::span<std::uint8_t> record, std::size_t offset, std::uint64_t value) {
    putLittleEndian(record, offset, value);
}

void putF32(std::span<std::uint8_t> record, std::size_t offset, float value) {
    putLittleEndian(record, offset, std::bit_cast<std::uint32_t>(value));
}

void putText(std::span<std::uint8_t> record, std::size_t offset, std::size_t size, std::string_view text) {
    const auto field = record.subspan(offset, size);
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    if (size == 0) return;
    const std::size_t count = std::min(text.size(), size - 1);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), count, field.begin());
}

std::uint16_t getU16(std::span<const std::uint8_t> record, std::size_t offset) {
    return getLittleEndian<std::uint16_t>(record, offset);
}

std::uint32_t getU32(std::span<const std::uint8_t> record, std::size_t offset) {
    return getLittleEndian<std::uint32_t>(record, offset);
}

std::uint64_t getU64(std::span<const std::uint8_t> record, std::size_t offset) {
    return getLittleEndian<std::uint64_t>(record, offset);
}

float getF32(std::span<const std::uint8_t> record, std::size_t offset) {
    return std::bit_cast<float>(getLittleEndian<std::uint32_t>(record, offset));
}

std::string getText(std::span<const std::uint8_t> record, std::size_t offset, std::size_t size) {
    const auto field = record.subspan(offset, size);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

}  // namespace agent
