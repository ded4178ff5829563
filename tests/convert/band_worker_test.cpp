#include "convert/band_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace agent {
namespace {

using namespace std::chrono_literals;

// Generous: the machines that run the tests are shared and slow at times.
constexpr auto kPatience = 30s;

// Spins until `flag` is set or the patience runs out; whether it was set.
bool awaitFlag(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(BandWorkerTest, StartsAndStopsWithoutEverRunning) {
    for (int i = 0; i < 50; ++i) BandWorker worker;
}

// Every run hands its task to the same other thread, and what the task wrote without a lock
// of its own is there when run returns.
TEST(BandWorkerTest, ManyRunsOnOnePersistentThread) {
    BandWorker worker;
    std::vector<std::thread::id> workerThreads;
    std::vector<int> written(64, 0);
    for (int run = 1; run <= 2000; ++run) {
        auto onWorker = [&] {
            workerThreads.push_back(std::this_thread::get_id());
            for (std::size_t i = 32; i < written.size(); ++i) written[i] = run;
        };
        worker.run(onWorker, [&] {
            for (std::size_t i = 0; i < 32; ++i) written[i] = -run;
        });
        ASSERT_EQ(written[0], -run);
        ASSERT_EQ(written[63], run);
    }
    ASSERT_EQ(workerThreads.size(), 2000u);
    EXPECT_NE(workerThreads[0], std::this_thread::get_id());
    for (const std::thread::id id : workerThreads) ASSERT_EQ(id, workerThreads[0]);
}

// Each side waits for the other to have started: run would never return if it ran the two one
// after the other.
TEST(BandWorkerTest, BothSharesRunAtTheSameTime) {
    BandWorker worker;
    for (int run = 0; run < 20; ++run) {
        std::atomic<bool> workerStarted{false}, callerStarted{false};
        bool workerSawCaller = false, callerSawWorker = false;
        auto onWorker = [&] {
            workerStarted = true;
            workerSawCaller = awaitFlag(callerStarted);
        };
        worker.run(onWorker, [&] {
            callerStarted = true;
            callerSawWorker = awaitFlag(workerStarted);
        });
        ASSERT_TRUE(workerSawCaller);
        ASSERT_TRUE(callerSawWorker);
    }
}

// A failing share is reported to the caller only once both are done, and the worker still takes
// the next task.
TEST(BandWorkerTest, FailureOfEitherShareComesBackAfterBothFinished) {
    BandWorker worker;
    std::atomic<bool> callerDone{false};
    auto failing = [&] {
        if (!awaitFlag(callerDone)) return;
        throw std::runtime_error("worker share");
    };
    EXPECT_THROW(worker.run(failing, [&] { callerDone = true; }), std::runtime_error);

    std::atomic<bool> workerDone{false};
    auto slow = [&] {
        std::this_thread::sleep_for(20ms);
        workerDone = true;
    };
    EXPECT_THROW(worker.run(slow, [] { throw std::logic_error("caller share"); }), std::logic_error);
    EXPECT_TRUE(workerDone.load());

    int ran = 0;
    auto plain = [&] { ++ran; };
    worker.run(plain, [] {});
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace agent
