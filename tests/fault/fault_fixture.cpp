#include "fault/fault_fixture.h"

namespace agent::fault {

void FaultTest::startScreen(const std::string& screen) {
    if (!testing::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    screen_ = PaintedScreen::start(screen);
    ASSERT_NE(screen_, nullptr) << "Xvfb did not start";
    display_.emplace(screen_->display());
}

namespace {

void putLittleEndian(test::Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint64_t FaultTest::parentWindow() {
    if (parent_ == nullptr) parent_ = testing::X11RenderTestClient::connect(screen_->display());
    EXPECT_NE(parent_, nullptr) << "the parent's X client did not connect";
    return parent_ == nullptr ? 0 : parent_->createWindow(0, 0, 320, 240);
}

test::Bytes FaultTest::attachWindow(std::uint64_t window, std::uint32_t width, std::uint32_t height,
                                    std::uint64_t value) {
    test::Bytes payload(24, 0);
    putLittleEndian(payload, 0, window, 8);
    putLittleEndian(payload, 8, width, 4);
    putLittleEndian(payload, 12, height, 4);
    return test::message(MessageType::AttachWindow, payload, value);
}

test::Bytes FaultTest::accessUnitHeader(std::uint32_t width, std::uint32_t height, std::uint32_t dataLength) {
    test::Bytes header(32, 0);
    putLittleEndian(header, 0, width, 4);
    putLittleEndian(header, 4, height, 4);
    putLittleEndian(header, 8, dataLength, 4);
    return header;
}

test::Bytes FaultTest::configure(const StreamConfig& config) {
    return test::configureMessage(config);
}

bool FaultTest::framesArrive(RunningAgent& agent, std::size_t count, std::size_t after) {
    return agent.waitForFrames(after + count, kWait);
}

void FaultTest::expectCleanEnd(RunningAgent& agent, std::chrono::milliseconds within) {
    const auto status = agent.waitForExit(within);
    ASSERT_TRUE(status.has_value()) << "the agent did not end";
    EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(agent.errorText(kWait), "");
}

void FaultTest::expectWholeStream(const std::vector<test::ReceivedMessage>& messages) {
    StreamAudit audit;
    for (const test::ReceivedMessage& message : messages) audit.take(message);
    EXPECT_EQ(audit.problems(), std::vector<std::string>{});
}

std::vector<FrameRecord> FaultTest::framesOf(const std::vector<test::ReceivedMessage>& messages) {
    std::vector<FrameRecord> frames;
    for (const test::ReceivedMessage& message : messages)
        if (message.type == kEncodedFrameType && message.payload.size() >= 144)
            frames.push_back(frameRecord(message));
    return frames;
}

bool FaultTest::allFrom(const std::vector<FrameRecord>& frames, std::uint32_t source) {
    for (const FrameRecord& frame : frames)
        if ((frame.flags & source) == 0) return false;
    return !frames.empty();
}

}  // namespace agent::fault
