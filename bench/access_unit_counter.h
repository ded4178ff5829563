// Counts the pictures in an H.264 Annex B byte stream that arrives in pieces of any size: a
// picture starts at a coded slice (NAL types 1 and 5) whose first_mb_in_slice is 0, so a frame
// cut into several slices counts once. Start codes split across two pieces are found.
#pragma once

#include <cstdint>
#include <span>

namespace bench {

class AccessUnitCounter {
  public:
    // The pictures that began within these bytes.
    std::uint64_t feed(std::span<const std::uint8_t> bytes);
    std::uint64_t total() const { return total_; }

  private:
    enum class State { Scanning, NalHeader, SliceStart };
    State state_ = State::Scanning;
    int zeros_ = 0;  // zero bytes seen in a row while scanning
    std::uint64_t total_ = 0;
};

}  // namespace bench
