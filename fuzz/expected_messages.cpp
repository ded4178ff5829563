#include "expected_messages.h"

#include <algorithm>

namespace agent::fuzz {

namespace {

constexpr std::size_t kHeaderSize = 20;
constexpr std::uint32_t kLargestPayload = 64u * 1024u * 1024u;

bool wellFormed(std::span<const std::uint8_t> header) {
    return header[0] == 'K' && header[1] == 'V' && header[2] == 'R' && header[3] == 'A' &&
           test::u16At(header, 4) == 1 && test::u32At(header, 8) <= kLargestPayload;
}

}  // namespace

ExpectedReading expectedReading(std::span<const std::uint8_t> bytes) {
    ExpectedReading expected;
    test::ReceivedStream split = test::splitMessages(bytes);
    std::size_t at = 0;
    for (test::ReceivedMessage& message : split.messages) {
        if (!wellFormed(bytes.subspan(at, kHeaderSize))) {
            expected.bytesRead = at + kHeaderSize;
            expected.malformedHeader = true;
            return expected;
        }
        at += kHeaderSize + message.payload.size();
        expected.messages.push_back(std::move(message));
    }
    // The rest is a header cut short, or a header whose payload is cut short: a reader takes
    // all of it, except that a malformed header stops it right after its 20 bytes.
    const std::span<const std::uint8_t> rest = bytes.subspan(at);
    const bool stopsAtHeader = rest.size() >= kHeaderSize && !wellFormed(rest.first(kHeaderSize));
    expected.bytesRead = stopsAtHeader ? at + kHeaderSize : bytes.size();
    expected.malformedHeader = stopsAtHeader;
    return expected;
}

}  // namespace agent::fuzz
