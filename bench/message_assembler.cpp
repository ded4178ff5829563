#include "message_assembler.h"

namespace bench {

void MessageAssembler::append(std::span<const std::uint8_t> bytes) {
    // What the previous messages used is dropped first, so the buffer holds at most one
    // message and the start of the next.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

bool MessageAssembler::next(agent::MessageHeader& header, std::span<const std::uint8_t>& payload) {
    if (broken_ || bytes_.size() - consumed_ < agent::kMessageHeaderSize) return false;
    const std::span<const std::uint8_t, agent::kMessageHeaderSize> head(bytes_.data() + consumed_,
                                                                        agent::kMessageHeaderSize);
    header = agent::parseMessageHeader(head);
    if (!agent::isAcceptable(header)) {
        broken_ = true;
        return false;
    }
    const std::size_t total = agent::kMessageHeaderSize + header.payloadLength;
    if (bytes_.size() - consumed_ < total) return false;
    payload = std::span<const std::uint8_t>(bytes_.data() + consumed_ + agent::kMessageHeaderSize,
                                            header.payloadLength);
    consumed_ += total;
    return true;
}

}  // namespace bench
