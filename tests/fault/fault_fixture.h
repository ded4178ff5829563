// What the fault tests share: a painted private X server named by $DISPLAY, control messages,
// and the checks of a clean end and of a whole, well-numbered output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fault/painted_screen.h"
#include "fault/running_agent.h"
#include "fault/stream_audit.h"
#include "platform/x11_render_test_client.h"
#include "platform/x11_xvfb.h"
#include "protocol/stream_config.h"
#include "support/test_messages.h"

namespace agent::fault {

// Generous: these tests run on shared machines beside others.
inline constexpr std::chrono::seconds kWait{30};

class FaultTest : public ::testing::Test {
  protected:
    // Skips the test when Xvfb is not installed.
    void startScreen(const std::string& screen = "640x480x24");

    // A window of the parent application's for render mode to draw into, on the private server.
    std::uint64_t parentWindow();

    static test::Bytes configure(const StreamConfig& config);
    // An AttachWindow of `window` (any handle) for pictures of width x height.
    static test::Bytes attachWindow(std::uint64_t window, std::uint32_t width, std::uint32_t height,
                                    std::uint64_t value);
    // An AccessUnit header announcing `dataLength` bytes, for the data that the caller appends.
    static test::Bytes accessUnitHeader(std::uint32_t width, std::uint32_t height, std::uint32_t dataLength);
    static test::Bytes start() { return test::message(MessageType::Start); }
    static test::Bytes stop() { return test::message(MessageType::Stop); }

    // At least `count` more frames than `after` have arrived within the wait.
    static bool framesArrive(RunningAgent& agent, std::size_t count, std::size_t after = 0);
    // The agent ends by itself within `within`, with exit code 0 and nothing on standard error.
    static void expectCleanEnd(RunningAgent& agent, std::chrono::milliseconds within = kWait);
    // Every message the agent sent keeps streaming mode's promises.
    static void expectWholeStream(const std::vector<test::ReceivedMessage>& messages);
    static std::vector<FrameRecord> framesOf(const std::vector<test::ReceivedMessage>& messages);
    // There are frames, and each carries the `source` flag (FrameFlag::kDuplicationSource...).
    static bool allFrom(const std::vector<FrameRecord>& frames, std::uint32_t source);

    std::unique_ptr<PaintedScreen> screen_;
    std::unique_ptr<testing::X11RenderTestClient> parent_;
    std::optional<testing::ScopedDisplay> display_;
};

}  // namespace agent::fault
