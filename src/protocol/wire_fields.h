// Fields of wire records at fixed byte offsets. Integers are little-endian and floats IEEE-754
// binary32 on every host: each value is assembled byte by byte, never through the host's byte
// order or a packed struct. The caller keeps offset + size within the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace agent {

void putU16(std::span<std::uint8_t> record, std::size_t offset, std::uint16_t value);
void putU32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value);
void putU64(std::span<std::uint8_t> record, std::size_t offset, std::uint64_t value);
void putF32(std::span<std::uint8_t> record, std::size_t offset, float value);

// Zero-fills the `size` bytes of the field and copies at most size - 1 bytes of `text`, so the
// field always ends in a zero. The cut is at a byte count, not at a character boundary.
void putText(std::span<std::uint8_t> record, std::size_t offset, std::size_t size, std::string_view text);

std::uint16_t getU16(std::span<const std::uint8_t> record, std::size_t offset);
std::uint32_t getU32(std::span<const std::uint8_t> record, std::size_t offset);
std::uint64_t getU64(std::span<const std::uint8_t> record, std::size_t offset);
float getF32(std::span<const std::uint8_t> record, std::size_t offset);

// The bytes of the field up to its first zero, or the whole field when it holds none.
std::string getText(std::span<const std::uint8_t> record, std::size_t offset, std::size_t size);

}  // namespace agent
