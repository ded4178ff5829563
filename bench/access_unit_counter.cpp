#include "access_unit_counter.h"

namespace bench {

namespace {

constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr std::uint8_t kSliceNonIdr = 1;
constexpr std::uint8_t kSliceIdr = 5;

}  // namespace

std::uint64_t AccessUnitCounter::feed(std::span<const std::uint8_t> bytes) {
    std::uint64_t started = 0;
    for (const std::uint8_t byte : bytes) {
        switch (state_) {
            case State::Scanning:
                if (byte == 0x01 && zeros_ >= 2) state_ = State::NalHeader;
                zeros_ = byte == 0 ? zeros_ + 1 : 0;
                break;
            case State::NalHeader: {
                const std::uint8_t type = byte & kNalTypeMask;
                state_ = type == kSliceNonIdr || type == kSliceIdr ? State::SliceStart : State::Scanning;
                zeros_ = byte == 0 ? 1 : 0;
                break;
            }
            case State::SliceStart:
                // first_mb_in_slice is ue(v): 0 is the single bit 1.
                if ((byte & 0x80) != 0) ++started;
                state_ = State::Scanning;
                zeros_ = byte == 0 ? 1 : 0;
                break;
        }
    }
    total_ += started;
    return started;
}

}  // namespace bench
