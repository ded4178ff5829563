// The hand-over of the newest frame from the stream's loop thread to the capture thread.
#include "platform/portal/latest_frame_slot.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace agent::platform::portal {
namespace {

using Slot = LatestFrameSlot<int>;

bool readable(const Slot& slot) {
    pollfd fd{slot.wakeFd(), POLLIN, 0};
    return poll(&fd, 1, 0) == 1;
}

TEST(FrameSlot, HoldsOnlyTheNewestAndGivesTheDisplacedBack) {
    Slot slot;
    ASSERT_TRUE(slot.valid());
    int frame = 0;
    EXPECT_EQ(slot.take(frame), Slot::Taken::None);
    EXPECT_EQ(slot.post(1), std::nullopt);
    EXPECT_EQ(slot.post(2), 1);
    EXPECT_EQ(slot.take(frame), Slot::Taken::Newest);
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(slot.take(frame), Slot::Taken::None);
}

TEST(FrameSlot, EndLetsTheWaitingFrameOutFirstThenRefusesFrames) {
    Slot slot;
    slot.post(7);
    slot.end();
    int frame = 0;
    EXPECT_EQ(slot.take(frame), Slot::Taken::Newest);
    EXPECT_EQ(frame, 7);
    EXPECT_EQ(slot.take(frame), Slot::Taken::Ended);
    EXPECT_EQ(slot.post(8), 8);  // straight back to its owner
    EXPECT_EQ(slot.drain(), std::nullopt);
}

TEST(FrameSlot, NewsWakesTheDescriptorUntilCleared) {
    Slot slot;
    EXPECT_FALSE(readable(slot));
    slot.post(1);
    EXPECT_TRUE(readable(slot));
    slot.clearWake();
    EXPECT_FALSE(readable(slot));
    slot.end();
    EXPECT_TRUE(readable(slot));
}

// A producer posting as fast as it can and a consumer waiting on the descriptor: every frame is
// either taken once or handed back once, the taken ones in the order they were posted, and the
// last one posted is taken.
TEST(FrameSlot, AcrossThreadsEveryFrameIsTakenOrGivenBackOnce) {
    constexpr int kFrames = 20000;
    Slot slot;
    std::vector<int> given;
    std::thread producer([&] {
        for (int i = 1; i <= kFrames; ++i)
            if (std::optional<int> back = slot.post(i)) given.push_back(*back);
        slot.end();
    });
    std::vector<int> taken;
    for (;;) {
        slot.clearWake();
        int frame = 0;
        const Slot::Taken outcome = slot.take(frame);
        if (outcome == Slot::Taken::Ended) break;
        if (outcome == Slot::Taken::Newest) {
            taken.push_back(frame);
            continue;
        }
        pollfd fd{slot.wakeFd(), POLLIN, 0};
        ASSERT_EQ(poll(&fd, 1, 5000), 1) << "no news within 5 s";
    }
    producer.join();
    std::vector<int> seen(kFrames + 1, 0);
    for (int f : taken) ++seen[f];
    for (int f : given) ++seen[f];
    for (int i = 1; i <= kFrames; ++i) ASSERT_EQ(seen[i], 1) << "frame " << i;
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), kFrames);
}

}  // namespace
}  // namespace agent::platform::portal
