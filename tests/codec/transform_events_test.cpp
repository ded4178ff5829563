#include "codec/transform_events.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_media.h"

namespace agent {
namespace {

namespace pf = agent::platform;

using Clock = std::chrono::steady_clock;

TEST(TransformEvents, EmptiesTheQueueAndReturnsAtTheDeadline) {
    fakes::FakeMedia media;
    auto transform = media.makeTransform("t");
    transform->makeAsync(50);
    std::shared_ptr<pf::MediaEventGenerator> slot;
    const auto start = Clock::now();
    dropTransformEvents(transform, slot, 30);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(30));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(transform->eventGenerator->handedOut, 50);
    EXPECT_GT(transform->eventGenerator->calls, 50) << "kept polling the empty queue until the deadline";
    for (auto flags : transform->eventGenerator->flagsSeen) EXPECT_EQ(flags, pf::kMfEventFlagNoWait);
    EXPECT_EQ(slot, transform->eventGenerator);

    dropTransformEvents(transform, slot, 1);
    EXPECT_EQ(transform->eventGeneratorQueries, 1) << "the generator is kept from call to call";
}

TEST(TransformEvents, StopsEarlyOnAFailureOrWithoutAGenerator) {
    fakes::FakeMedia media;
    auto transform = media.makeTransform("t");
    std::shared_ptr<pf::MediaEventGenerator> slot;
    auto start = Clock::now();
    dropTransformEvents(transform, slot, 10'000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "no generator";
    EXPECT_EQ(transform->eventGeneratorQueries, 1);

    transform->makeAsync(2);
    transform->eventGenerator->failure = pf::kMfInvalidRequest;
    start = Clock::now();
    dropTransformEvents(transform, slot, 10'000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "GetEvent failed";
    EXPECT_EQ(transform->eventGenerator->handedOut, 2);
    EXPECT_EQ(transform->eventGenerator->calls, 3);
}

}  // namespace
}  // namespace agent
