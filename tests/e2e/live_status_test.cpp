// The record command's bookkeeping: rates over a sliding window, the status line on a terminal
// and off one, and what a recording keeps of the frames it writes.
#include <gtest/gtest.h>

#include <sstream>

#include "protocol/frame_preamble.h"
#include "tool/rate_meter.h"
#include "tool/recording.h"
#include "tool/status_line.h"

namespace agent::tool {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RateMeter, CountsTheArrivalsOfTheWindowOnly) {
    RateMeter meter(2s);
    const Clock::time_point t0{};
    EXPECT_EQ(meter.rates(t0).framesPerSecond, 0);
    // 10 frames a second of 1000 bytes for 5 s, then nothing.
    for (int i = 0; i <= 50; ++i) meter.add(t0 + i * 100ms, 1000);
    const Rates steady = meter.rates(t0 + 5s);
    EXPECT_NEAR(steady.framesPerSecond, 10, 1e-9);
    EXPECT_NEAR(steady.bitsPerSecond, 80000, 1e-6);
    EXPECT_EQ(meter.rates(t0 + 10s).framesPerSecond, 0);
}

TEST(StatusLine, RewritesInPlaceOnATerminalAndPrintsPlainLinesElsewhere) {
    std::ostringstream terminal;
    StatusLine live(terminal, true, 1s, 12);
    live.show("frames 1", Clock::time_point{});
    live.show("frames 2 and a long tail", Clock::time_point{} + 10ms);
    live.finish();
    EXPECT_EQ(terminal.str(), "\rframes 1   \rframes 2 an\n");

    std::ostringstream log;
    StatusLine plain(log, false, 1s);
    for (int i = 0; i < 25; ++i) plain.show("line " + std::to_string(i), Clock::time_point{} + i * 100ms);
    plain.finish();
    EXPECT_EQ(log.str(), "line 0\nline 10\nline 20\n");
}

client::EncodedFrame frame(std::uint64_t number, bool key, std::vector<std::uint8_t> unit) {
    client::EncodedFrame f;
    f.value = number;
    f.preamble.frameNumber = number;
    f.preamble.flags = key ? std::uint32_t{FrameFlags::KeyFrame} : 0u;
    f.preamble.width = 320;
    f.preamble.height = 240;
    f.preamble.encoderName = "mf-h264-software";
    f.preamble.dataLength = static_cast<std::uint32_t>(unit.size());
    f.accessUnit = std::move(unit);
    return f;
}

TEST(Recording, WritesUnitsInOrderAndKeepsTheLastKeyFrame) {
    std::ostringstream stream;
    Recording recording(stream);
    const Clock::time_point t0{};
    recording.add(frame(1, true, {1, 1, 1, 1}), t0);
    recording.add(frame(2, false, {2, 2}), t0 + 500ms);
    recording.add(frame(3, true, {3, 3, 3}), t0 + 1s);
    recording.add(frame(4, false, {4}), t0 + 1500ms);
    recording.add(client::StatusMessage{4, "encoder busy"});

    EXPECT_EQ(stream.str(), std::string("\1\1\1\1\2\2\3\3\3\4"));
    EXPECT_EQ(recording.lastKeyFrame(), (std::vector<std::uint8_t>{3, 3, 3}));
    const RecordingFacts facts = recording.facts();
    EXPECT_EQ(facts.frames, 4u);
    EXPECT_EQ(facts.keyFrames, 2u);
    EXPECT_EQ(facts.bytes, 10u);
    EXPECT_FALSE(facts.outOfOrder);
    EXPECT_EQ(facts.status, "encoder busy");
    // Three frames after the first in 1.5 s, their 6 bytes in that time.
    EXPECT_NEAR(facts.framesPerSecond(), 2, 1e-9);
    EXPECT_NEAR(facts.bitsPerSecond(), 32, 1e-9);
    EXPECT_EQ(recording.liveLine(2s, t0 + 1500ms),
              "rec 2.0 s | 4 frames | 2.0 fps | 0.00 Mbit/s | mf-h264-software | encoder busy");

    recording.add(frame(6, false, {6}), t0 + 2s);
    EXPECT_TRUE(recording.facts().outOfOrder);
}

}  // namespace
}  // namespace agent::tool
