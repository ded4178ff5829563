// Splits an H.264 Annex B byte stream into access units, fed in chunks of any size, so a
// player can send a file of any length one picture at a time without holding all of it.
//
// An access unit ends where the next one begins: at an access-unit delimiter, a sequence or
// picture parameter set, an SEI or NAL types 14 to 18, or at the first slice of a new picture
// (first_mb_in_slice 0), each only once the current unit holds a slice. Every byte from the
// first start code on goes into exactly one unit, in order, as it was in the stream; bytes
// before the first start code are not part of any unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace agent::tool {

class AccessUnitSplitter {
  public:
    // A unit that grows past `maxUnitSize` without ending stops the splitter (oversized()).
    explicit AccessUnitSplitter(std::size_t maxUnitSize);

    void push(std::span<const std::uint8_t> bytes);
    // The end of the stream: what is pending becomes the last unit.
    void finish();
    // The next complete unit, in stream order.
    std::optional<std::vector<std::uint8_t>> next();
    bool oversized() const { return oversized_; }
    // The bytes dropped so far because no start code came before them.
    std::uint64_t skippedBeforeStart() const { return skipped_; }

  private:
    void scan();
    // The offset of the next start code's first zero at or after `from`, or npos.
    std::size_t findStartCode(std::size_t from) const;
    void emit(std::size_t end);

    std::size_t maxUnitSize_;
    std::vector<std::uint8_t> pending_;  // from the current unit's first start code on
    std::size_t searchFrom_ = 0;
    bool started_ = false;  // a start code has been seen
    bool unitHasSlice_ = false;
    bool oversized_ = false;
    std::uint64_t skipped_ = 0;
    std::deque<std::vector<std::uint8_t>> ready_;
};

}  // namespace agent::tool
