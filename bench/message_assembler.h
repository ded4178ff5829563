// Cuts the agent's output, arriving in pieces of any size, into whole messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/message_header.h"

namespace bench {

class MessageAssembler {
  public:
    void append(std::span<const std::uint8_t> bytes);
    // The next whole message, valid until the next call of append or next; false when none is
    // complete yet. A malformed header makes `broken()` true and ends all output.
    bool next(agent::MessageHeader& header, std::span<const std::uint8_t>& payload);
    bool broken() const { return broken_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t consumed_ = 0;
    bool broken_ = false;
};

}  // namespace bench
