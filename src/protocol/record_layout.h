// A fixed-size wire record described by one table of its fields (which member, at which offset,
// how wide), walked by both serialize and parse, so that each offset stands in one place. The
// table is a constexpr value: walking it compiles to the same stores and loads as spelling each
// field out, with nothing allocated beyond the parsed record's strings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>

#include "protocol/wire_fields.h"

namespace agent {

// Member `member` of Record, `size` bytes at `offset` of the record. Numbers are as wide as
// their type; a text field is zero-padded to its size (see putText).
template <typename Record, typename Value>
struct RecordField {
    Value Record::*member;
    std::size_t offset;
    std::size_t size;
};

template <typename Record, typename Value>
requires std::is_same_v<Value, std::uint16_t> || std::is_same_v<Value, std::uint32_t> ||
    std::is_same_v<Value, std::uint64_t> || std::is_same_v<Value, float>
constexpr RecordField<Record, Value> numberField(Value Record::*member, std::size_t offset) {
    return {member, offset, sizeof(Value)};
}

template <typename Record>
constexpr RecordField<Record, std::string> textField(std::string Record::*member, std::size_t offset,
                                                     std::size_t size) {
    return {member, offset, size};
}

template <typename Record, std::size_t Size, typename... Values>
class RecordLayout {
  public:
    constexpr explicit RecordLayout(RecordField<Record, Values>... fields) : fields_(fields...) {}

    // True when the fields follow one another from byte 0, with no gap and no overlap, and the
    // last one ends at the record's size: every byte belongs to exactly one field.
    constexpr bool fillsRecord() const {
        return std::apply(
            [](const auto&... field) {
                std::size_t end = 0;
                const bool adjoining = ((field.offset == end && (end += field.size, true)) && ...);
                return adjoining && end == Size;
            },
            fields_);
    }

    std::array<std::uint8_t, Size> serialize(const Record& record) const {
        std::array<std::uint8_t, Size> bytes{};
        std::apply([&](const auto&... field) { (put(bytes, field, record.*field.member), ...); }, fields_);
        return bytes;
    }

    // Nothing from fewer than Size bytes; bytes after the record are not looked at.
    std::optional<Record> parse(std::span<const std::uint8_t> bytes) const {
        if (bytes.size() < Size) return std::nullopt;
        Record record;
        std::apply([&](const auto&... field) { (get(bytes, field, record.*field.member), ...); }, fields_);
        return record;
    }

  private:
    template <typename Value>
    static void put(std::span<std::uint8_t> bytes, const RecordField<Record, Value>& field,
                    const Value& value) {
        if constexpr (std::is_same_v<Value, std::string>)
            putText(bytes, field.offset, field.size, value);
        else if constexpr (std::is_same_v<Value, float>)
            putF32(bytes, field.offset, value);
        else if constexpr (std::is_same_v<Value, std::uint64_t>)
            putU64(bytes, field.offset, value);
        else if constexpr (std::is_same_v<Value, std::uint32_t>)
            putU32(bytes, field.offset, value);
        else
            putU16(bytes, field.offset, value);
    }

    template <typename Value>
    static void get(std::span<const std::uint8_t> bytes, const RecordField<Record, Value>& field,
                    Value& value) {
        if constexpr (std::is_same_v<Value, std::string>)
            value = getText(bytes, field.offset, field.size);
        else if constexpr (std::is_same_v<Value, float>)
            value = getF32(bytes, field.offset);
        else if constexpr (std::is_same_v<Value, std::uint64_t>)
            value = getU64(bytes, field.offset);
        else if constexpr (std::is_same_v<Value, std::uint32_t>)
            value = getU32(bytes, field.offset);
        else
            value = getU16(bytes, field.offset);
    }

    std::tuple<RecordField<Record, Values>...> fields_;
};

// The layout of a Size-byte record from its fields, in wire order.
template <std::size_t Size, typename Record, typename... Values>
constexpr RecordLayout<Record, Size, Values...> recordLayout(RecordField<Record, Values>... fields) {
    return RecordLayout<Record, Size, Values...>(fields...);
}

}  // namespace agent
