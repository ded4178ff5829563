// Cuts an H.264 Annex B byte stream that arrives in pieces of any size into access units, each
// with the time at which its last byte arrived, and counts the pictures as they begin. A
// picture begins at a coded slice (NAL types 1 and 5) whose first_mb_in_slice is 0, so a frame
// cut into several slices counts once; the access unit of a picture begins at the first NAL
// unit after the previous picture's slices that is an SEI, a parameter set, an access unit
// delimiter or the first slice itself. Start codes split across two pieces are found.
//
// A unit is only known to be complete when the next one begins (or at finish()), yet its time
// is that of the piece that held its last byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace bench {

class AccessUnitSplitter {
  public:
    using Clock = std::chrono::steady_clock;

    struct Unit {
        std::vector<std::uint8_t> bytes;
        Clock::time_point lastByte;
    };

    // Takes one piece, received at `received`. Appends the units completed by it to `done` and
    // returns the pictures that began within it.
    std::uint64_t feed(std::span<const std::uint8_t> bytes, Clock::time_point received,
                       std::vector<Unit>& done);
    // The end of the stream: the unit in progress, if it holds a picture, goes to `done`.
    void finish(std::vector<Unit>& done);
    std::uint64_t total() const { return total_; }

  private:
    enum class State { Scanning, NalHeader, SliceStart };
    // Closes the unit in progress before stream offset `at`, where the next one begins.
    void closeUnit(std::uint64_t at, std::vector<Unit>& done);
    Clock::time_point timeOf(std::uint64_t offset) const;

    State state_ = State::Scanning;
    int zeros_ = 0;                // zero bytes seen in a row while scanning
    std::uint64_t nalOffset_ = 0;  // where the start code of the NAL unit being read began
    bool sliceSeen_ = false;       // the unit in progress holds a slice
    std::uint64_t total_ = 0;
    std::uint64_t offset_ = 0;  // stream offset of pending_[0]
    std::vector<std::uint8_t> pending_;
    struct Piece {
        std::uint64_t end;  // stream offset after its last byte
        Clock::time_point received;
    };
    std::vector<Piece> pieces_;  // the pieces that hold pending_, in order
};

}  // namespace bench
