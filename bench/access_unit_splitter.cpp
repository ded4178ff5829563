#include "access_unit_splitter.h"

#include <algorithm>

namespace bench {

namespace {

constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr std::uint8_t kSliceNonIdr = 1;
constexpr std::uint8_t kSliceIdr = 5;

// The NAL unit types that may only come first in an access unit or before its first slice:
// SEI, sequence and picture parameter sets, the delimiter, and types 14 to 18.
bool opensUnit(std::uint8_t type) {
    return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
}

}  // namespace

std::uint64_t AccessUnitSplitter::feed(std::span<const std::uint8_t> bytes, Clock::time_point received,
                                       std::vector<Unit>& done) {
    if (bytes.empty()) return 0;
    std::uint64_t at = offset_ + pending_.size();
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    pieces_.push_back({at + bytes.size(), received});
    std::uint64_t started = 0;
    for (const std::uint8_t byte : bytes) {
        switch (state_) {
            case State::Scanning:
                if (byte == 0x01 && zeros_ >= 2) {
                    state_ = State::NalHeader;
                    nalOffset_ = at - static_cast<std::uint64_t>(std::min(zeros_, 3));
                }
                zeros_ = byte == 0 ? zeros_ + 1 : 0;
                break;
            case State::NalHeader: {
                const std::uint8_t type = byte & kNalTypeMask;
                if (type == kSliceNonIdr || type == kSliceIdr) {
                    state_ = State::SliceStart;
                } else {
                    if (opensUnit(type) && sliceSeen_) closeUnit(nalOffset_, done);
                    state_ = State::Scanning;
                }
                zeros_ = byte == 0 ? 1 : 0;
                break;
            }
            case State::SliceStart:
                // first_mb_in_slice is ue(v): 0 is the single bit 1.
                if ((byte & 0x80) != 0) {
                    ++started;
                    if (sliceSeen_) closeUnit(nalOffset_, done);
                }
                sliceSeen_ = true;
                state_ = State::Scanning;
                zeros_ = byte == 0 ? 1 : 0;
                break;
        }
        ++at;
    }
    total_ += started;
    return started;
}

void AccessUnitSplitter::closeUnit(std::uint64_t at, std::vector<Unit>& done) {
    const auto length = static_cast<std::size_t>(at - offset_);
    done.push_back({std::vector<std::uint8_t>(pending_.begin(), pending_.begin() + length), timeOf(at - 1)});
    pending_.erase(pending_.begin(), pending_.begin() + length);
    offset_ = at;
    pieces_.erase(pieces_.begin(),
                  std::find_if(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.end > at; }));
    sliceSeen_ = false;
}

void AccessUnitSplitter::finish(std::vector<Unit>& done) {
    if (sliceSeen_ && !pending_.empty()) done.push_back({pending_, pieces_.back().received});
    pending_.clear();
    pieces_.clear();
    offset_ = 0;
    sliceSeen_ = false;
    state_ = State::Scanning;
    zeros_ = 0;
}

AccessUnitSplitter::Clock::time_point AccessUnitSplitter::timeOf(std::uint64_t offset) const {
    const auto piece =
        std::find_if(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.end > offset; });
    return piece == pieces_.end() ? pieces_.back().received : piece->received;
}

}  // namespace bench
