// What streaming mode's control reader thread and its main thread share. The reader stores the
// configuration and raises the flags; the loop takes snapshots and consumes the flags.
// After their initial values every write of a flag is an atomic exchange, and the loop consumes
// configChanged and keyFrameRequested by exchanging them with false, so a request that arrives
// while the loop acts on the previous one is never lost.
#pragma once

#include <atomic>
#include <mutex>

#include "protocol/stream_config.h"

namespace agent {

struct ControlState {
    // Guards config only, held just for a copy of it; no other lock is taken while holding it.
    std::mutex configLock;
    StreamConfig config;  // the last configuration received, unclamped; the defaults before one
    std::atomic<bool> configChanged{false};     // reader sets, loop clears
    std::atomic<bool> active{false};            // Start sets, Pause and Stop clear
    std::atomic<bool> keyFrameRequested{true};  // the next frame encoded is forced to a key frame
    std::atomic<bool> stopRequested{false};     // set by the reader only, on every way it ends
};

}  // namespace agent
