// The standard streams of each Windows build carry the wire protocol without translation. The C
// runtime opens them in text mode, where a line feed written goes out as carriage return and line
// feed, a carriage return and line feed read come in as a line feed, and a 0x1A byte read ends the
// input. Render mode answers an attach to a handle that names no window with a Status carrying
// the attach's value, so a value made of those bytes crosses both streams and must come back as
// it went in, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/test_messages.h"
#include "wine/wine_agent.h"
#include "wine/wine_test.h"

namespace agent::test {
namespace {

// Little-endian: 0D 0A 1A 0A 0D 1A 0D 0A.
constexpr std::uint64_t kTranslatableValue = 0x0A0D1A0D'0A1A0A0D;
constexpr char kInvalidParent[] = "invalid parent HWND";

Bytes attachToNoWindow(std::uint64_t value) {
    const Bytes payload(24, 0);  // window 0, size 0 x 0, fit
    return message(MessageType::AttachWindow, payload, value);
}

Bytes statusBytes(std::uint64_t value, const std::string& text) {
    const Bytes payload(text.begin(), text.end());
    return message(MessageType::Status, payload, value);
}

class BinaryStreamsUnderWine : public WineTest<WindowsBuild> {};

TEST_P(BinaryStreamsUnderWine, LineFeedsCarriageReturnsAndControlZCrossBothStreamsUnchanged) {
    WineAgent agent(build(), {"--render"});
    ASSERT_EQ(agent.readBytes(kHello.size(), kTimeout), kHello);

    ASSERT_TRUE(agent.send(attachToNoWindow(kTranslatableValue)));
    const Bytes expected = statusBytes(kTranslatableValue, kInvalidParent);
    EXPECT_EQ(agent.readBytes(expected.size(), kTimeout), expected);

    ASSERT_TRUE(agent.send(message(MessageType::Stop)));
    expectExitCode(agent, 0);
    const ReceivedStream rest = agent.rest(kTimeout);
    EXPECT_TRUE(rest.messages.empty()) << describe(rest.messages.front());
    EXPECT_EQ(rest.trailingBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Wine, BinaryStreamsUnderWine, ::testing::ValuesIn(windowsBuilds()),
                         architectureName);

}  // namespace
}  // namespace agent::test
