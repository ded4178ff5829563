// What a soaking parent does next, drawn from a seeded generator so that a run can be repeated:
// key-frame requests, Configures over a small set of rates, widths, bit rates, intervals, option
// bits and monitors, pauses that a Start ends, and screen size changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>

#include "protocol/stream_config.h"

namespace agent::fault {

struct SoakAction {
    enum Kind { RequestKeyFrame, Configure, Pause, Start, Resize } kind = RequestKeyFrame;
    StreamConfig config;      // Configure
    std::uint16_t width = 0;  // Resize
    std::uint16_t height = 0;
    std::chrono::milliseconds after{0};  // the wait before it
};

class SoakSchedule {
  public:
    // Screen sizes never exceed the one the server was started with.
    static constexpr std::uint16_t kLargestWidth = 1280;
    static constexpr std::uint16_t kLargestHeight = 720;
    // Configures name monitors 0 (the primary), 1 and this one, which no screen has.
    static constexpr std::uint32_t kMissingMonitor = 2;

    explicit SoakSchedule(std::uint32_t seed) : random_(seed) {}

    // The sweep that opens the warm-up: the largest screen, width, rate and bit rate on each
    // source, then a smaller screen, so that the buffers the agent keeps have been needed once.
    static std::vector<SoakAction> warmUp(std::chrono::milliseconds length);
    SoakAction next();

  private:
    StreamConfig randomConfig();
    template <typename T, std::size_t N>
    T pick(const T (&values)[N]) {
        return values[std::uniform_int_distribution<std::size_t>(0, N - 1)(random_)];
    }

    std::mt19937 random_;
    bool paused_ = false;
};

}  // namespace agent::fault
