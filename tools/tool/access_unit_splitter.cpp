#include "tool/access_unit_splitter.h"

#include <algorithm>

namespace agent::tool {

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool isSlice(std::uint8_t nalType) {
    return nalType == 1 || nalType == 5;
}

bool beginsUnitBeforeSlices(std::uint8_t nalType) {
    return nalType == 6 || nalType == 7 || nalType == 8 || nalType == 9 || (nalType >= 14 && nalType <= 18);
}

}  // namespace

AccessUnitSplitter::AccessUnitSplitter(std::size_t maxUnitSize) : maxUnitSize_(maxUnitSize) {}

void AccessUnitSplitter::push(std::span<const std::uint8_t> bytes) {
    if (oversized_) return;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    scan();
    if (pending_.size() > maxUnitSize_) {
        oversized_ = true;
        pending_.clear();
    }
}

void AccessUnitSplitter::finish() {
    if (!oversized_ && started_ && !pending_.empty()) emit(pending_.size());
    pending_.clear();
    started_ = false;
    unitHasSlice_ = false;
    searchFrom_ = 0;
}

std::optional<std::vector<std::uint8_t>> AccessUnitSplitter::next() {
    if (ready_.empty()) return std::nullopt;
    std::vector<std::uint8_t> unit = std::move(ready_.front());
    ready_.pop_front();
    return unit;
}

std::size_t AccessUnitSplitter::findStartCode(std::size_t from) const {
    for (std::size_t i = from; i + 2 < pending_.size(); ++i) {
        if (pending_[i + 2] > 1) {
            i += 2;  // no start code can end at or before i + 2
        } else if (pending_[i] == 0 && pending_[i + 1] == 0 && pending_[i + 2] == 1) {
            return i;
        }
    }
    return npos;
}

// Each start code is judged once its NAL header, and for a slice the byte after it, is here;
// until then the scan waits for more bytes.
void AccessUnitSplitter::scan() {
    for (;;) {
        std::size_t code = findStartCode(searchFrom_);
        if (code == npos) {
            // Before the first start code nothing is kept but what may become one.
            if (!started_ && pending_.size() > 3) {
                skipped_ += pending_.size() - 3;
                pending_.erase(pending_.begin(), pending_.end() - 3);
            }
            searchFrom_ = pending_.size() > 2 ? pending_.size() - 2 : 0;
            return;
        }
        // The zero in front of a four-byte start code goes with the NAL unit that it opens.
        std::size_t unitStart = code > 0 && pending_[code - 1] == 0 ? code - 1 : code;
        if (!started_ && unitStart > 0) {
            // What precedes the first start code is no unit's, even while that code waits.
            skipped_ += unitStart;
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(unitStart));
            code -= unitStart;
            unitStart = 0;
        }
        const std::size_t header = code + 3;
        const bool waits =
            header >= pending_.size() || (isSlice(pending_[header] & 0x1F) && header + 1 >= pending_.size());
        if (waits) {
            searchFrom_ = code;
            return;
        }
        const std::uint8_t nalType = pending_[header] & 0x1F;
        if (!started_) {
            started_ = true;
            searchFrom_ = header;
            unitHasSlice_ = isSlice(nalType);
            continue;
        }
        const bool firstSliceOfPicture = isSlice(nalType) && (pending_[header + 1] & 0x80) != 0;
        if (unitHasSlice_ && (beginsUnitBeforeSlices(nalType) || firstSliceOfPicture)) {
            emit(unitStart);
            searchFrom_ = code - unitStart + 3;
        } else {
            searchFrom_ = header;
        }
        unitHasSlice_ = unitHasSlice_ || isSlice(nalType);
    }
}

void AccessUnitSplitter::emit(std::size_t end) {
    ready_.emplace_back(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
    unitHasSlice_ = false;
}

}  // namespace agent::tool
