// Parents that send more than the agent can act on at once, or take less than it sends. Small
// control messages as fast as the pipe takes them, and messages of the largest size the
// protocol allows: frames go on, the agent's memory stays within the largest message it has to
// hold, and Stop still ends it. A parent that stops reading: the agent waits for it.
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"
#include "fault/process_stats.h"

namespace agent::fault {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLargestPayload = 64u * 1024u * 1024u;
constexpr std::uint64_t kMiB = 1024;  // in KiB, as the kernel counts

// ThreadSanitizer keeps shadow memory several times the size of what the program touches, so
// its builds say nothing about the program's own memory; they still check the rest.
#if defined(__SANITIZE_THREAD__)
constexpr bool kMemoryTellsTheTruth = false;
#else
constexpr bool kMemoryTellsTheTruth = true;
#endif

class Flood : public FaultTest {
  protected:
    void startStreaming(RunningAgent& agent) {
        ASSERT_TRUE(agent.send(test::concat({configure({.fps = 30, .maxWidth = 640}), start()})));
        // Warm: the encoder and the capture have taken what they keep.
        ASSERT_TRUE(framesArrive(agent, 30));
    }

    static ProcessStats stats(const RunningAgent& agent) {
        const auto sampled = sampleProcess(agent.pid());
        EXPECT_TRUE(sampled.has_value()) << "the agent is gone";
        return sampled.value_or(ProcessStats{});
    }
};

TEST_F(Flood, ControlMessagesFasterThanFramesLeaveMemoryAndFramesAlone) {
    startScreen();
    RunningAgent agent;
    startStreaming(agent);
    const ProcessStats before = stats(agent);
    const std::size_t framesBefore = agent.frames();

    // 300000 messages, about 9 MiB: key-frame requests, Starts while running and messages of a
    // type streaming mode does not know.
    const test::Bytes batch = test::concat(
        {test::message(MessageType::RequestKeyFrame), start(), test::message(100, test::Bytes(16, 0xEE), 1)});
    test::Bytes burst;
    for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), batch.begin(), batch.end());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(agent.send(burst));

    EXPECT_TRUE(framesArrive(agent, 30, agent.frames())) << "frames stopped after the flood";
    EXPECT_GT(agent.frames(), framesBefore);
    const ProcessStats after = stats(agent);
    RecordProperty("peakResidentGrowthKiB", std::to_string(after.peakResidentKiB - before.peakResidentKiB));
    if (kMemoryTellsTheTruth) {
        EXPECT_LT(after.peakResidentKiB, before.peakResidentKiB + 16 * kMiB)
            << "resident memory grew from " << before.peakResidentKiB << " KiB";
    }
    EXPECT_EQ(after.openFds, before.openFds);

    ASSERT_TRUE(agent.send(stop()));
    expectCleanEnd(agent);
    expectWholeStream(agent.messages());
}

// While the pipe is full every stage waits on the one before it, so nothing piles up: a queue
// of pictures would grow by 20 MiB a second here. Reading again lets the frames go on, numbered
// without a gap.
TEST_F(Flood, ParentThatStopsReadingHoldsTheStagesWithoutGrowing) {
    startScreen();
    RunningAgent agent;
    ASSERT_TRUE(agent.send(test::concat({configure({.fps = 60, .maxWidth = 640}), start()})));
    ASSERT_TRUE(framesArrive(agent, 30));

    agent.pauseReading();
    std::this_thread::sleep_for(1s);  // the pipe fills within a few frames
    const ProcessStats before = stats(agent);
    std::this_thread::sleep_for(2s);
    const ProcessStats after = stats(agent);
    RecordProperty("stalledResidentGrowthKiB",
                   std::to_string(after.peakResidentKiB - before.peakResidentKiB));
    if (kMemoryTellsTheTruth) {
        EXPECT_LT(after.peakResidentKiB, before.peakResidentKiB + 8 * kMiB)
            << "resident memory grew from " << before.peakResidentKiB << " KiB while the parent did not read";
    }
    EXPECT_EQ(after.threads, before.threads);

    const std::size_t framesBefore = agent.frames();
    agent.resumeReading();
    EXPECT_TRUE(framesArrive(agent, 30, framesBefore)) << "frames did not go on once the parent read again";
    ASSERT_TRUE(agent.send(stop()));
    expectCleanEnd(agent);
    expectWholeStream(agent.messages());
}

// Eight messages of 64 MiB, one a Configure, the others of a type streaming mode skips: the
// reader holds one of them at a time.
TEST_F(Flood, LargestPayloadsCostOneMessageOfMemory) {
    startScreen();
    RunningAgent agent;
    startStreaming(agent);
    const ProcessStats before = stats(agent);

    test::Bytes largest = test::message(100, test::Bytes(kLargestPayload, 0x5A), 2);
    std::thread writer([&] {
        for (int i = 0; i < 8; ++i) {
            if (i == 3) {
                test::Bytes config = test::configPayload({.fps = 30, .maxWidth = 640});
                config.resize(kLargestPayload, 0);
                if (!agent.send(test::message(MessageType::Configure, config))) return;
            } else if (!agent.send(largest)) {
                return;
            }
        }
    });
    // Frames keep coming while the reader takes in 512 MiB.
    const std::size_t framesBefore = agent.frames();
    EXPECT_TRUE(framesArrive(agent, 10, framesBefore)) << "no frames during the flood";
    writer.join();
    EXPECT_TRUE(framesArrive(agent, 10, agent.frames())) << "no frames after the flood";

    const ProcessStats after = stats(agent);
    RecordProperty("peakResidentGrowthKiB", std::to_string(after.peakResidentKiB - before.peakResidentKiB));
    const std::uint64_t largestKiB = kLargestPayload / 1024;
    if (kMemoryTellsTheTruth) {
        EXPECT_LT(after.peakResidentKiB, before.peakResidentKiB + largestKiB + 32 * kMiB)
            << "peak resident memory went from " << before.peakResidentKiB << " KiB to "
            << after.peakResidentKiB;
    }

    ASSERT_TRUE(agent.send(stop()));
    expectCleanEnd(agent);
    expectWholeStream(agent.messages());
}

// Render mode hands an access unit to the decoder: the payload, the decoder's input sample, the
// transform's packet and libavcodec's unescaped copy of it make four copies of the largest one,
// measured here at about 4.1 times 64 MiB; six of them cost no more than one does, and an
// attach sent after them is still answered.
TEST_F(Flood, LargestAccessUnitsInRenderModeCostAFewCopiesOfOne) {
    startScreen();
    const std::uint64_t window = parentWindow();
    RunningAgent agent({"--render"});
    ASSERT_TRUE(agent.send(attachWindow(window, 64, 48, 1)));
    ASSERT_TRUE(agent.waitFor([](const auto& messages) { return !messages.empty(); }, kWait)) << "no Hello";
    const ProcessStats before = stats(agent);

    // Bytes that are no H.264: the decoder looks through them all and finds no picture.
    test::Bytes unit = accessUnitHeader(64, 48, kLargestPayload - 32);
    unit.resize(kLargestPayload, 0x00);
    for (std::size_t i = 32; i + 1 < unit.size(); i += 2) unit[i] = 0xFF;
    const test::Bytes message = test::message(MessageType::AccessUnit, unit, 2);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(agent.send(message));
    ASSERT_TRUE(agent.send(attachWindow(0x7777, 64, 48, 3)));
    EXPECT_TRUE(agent.waitFor([](const auto& messages) { return messages.size() >= 2; }, kWait))
        << "the attach after the flood was not answered";

    const ProcessStats after = stats(agent);
    RecordProperty("peakResidentGrowthKiB", std::to_string(after.peakResidentKiB - before.peakResidentKiB));
    const std::uint64_t largestKiB = kLargestPayload / 1024;
    if (kMemoryTellsTheTruth) {
        EXPECT_LT(after.peakResidentKiB, before.peakResidentKiB + 5 * largestKiB)
            << "peak resident memory went from " << before.peakResidentKiB << " KiB to "
            << after.peakResidentKiB;
    }

    ASSERT_TRUE(agent.send(stop()));
    expectCleanEnd(agent);
}

}  // namespace
}  // namespace agent::fault
