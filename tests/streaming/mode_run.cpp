#include "mode_run.h"

#include "streaming/streaming_mode.h"

namespace agent::test {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kChunk = 64 * 1024;
constexpr auto kCollectorWait = 10ms;

}  // namespace

ModeRun::~ModeRun() {
    if (exit_.valid()) {
        input_.closeWriteEnd();
        exit_.wait();
    }
    finish();
}

void ModeRun::start() {
    collector_ = std::thread([this] { collect(); });
    exit_ = std::async(std::launch::async,
                       [this] { return runStreaming(platform_, input_.in(), output_.out(), clock_); });
}

void ModeRun::collect() {
    for (;;) {
        Bytes chunk = output_.read(kChunk, kCollectorWait);
        std::lock_guard hold(lock_);
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
        if (!collecting_) return;
    }
}

// Once the mode has ended: what is still in the pipe joins the rest.
void ModeRun::finish() {
    if (!collector_.joinable()) return;
    {
        std::lock_guard hold(lock_);
        collecting_ = false;
    }
    collector_.join();
    output_.closeWriteEnd();
    const Bytes rest = output_.readToEnd(5s);
    bytes_.insert(bytes_.end(), rest.begin(), rest.end());
}

bool ModeRun::waitFor(const std::function<bool(const std::vector<ReceivedMessage>& frames)>& done,
                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(frames())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kCollectorWait);
    }
    return true;
}

bool ModeRun::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
    return waitFor([count](const std::vector<ReceivedMessage>& frames) { return frames.size() >= count; },
                   timeout);
}

int ModeRun::stop() {
    send(message(MessageType::Stop));
    return wait();
}

int ModeRun::wait() {
    int code = -1;
    if (exit_.wait_for(20s) == std::future_status::ready) {
        code = exit_.get();
    } else {
        input_.closeWriteEnd();
        exit_.wait();
    }
    finish();
    return code;
}

std::vector<ReceivedMessage> ModeRun::messages() {
    std::lock_guard hold(lock_);
    return splitMessages(bytes_).messages;
}

std::vector<ReceivedMessage> ModeRun::frames() {
    return ofType(messages(), MessageType::EncodedFrame);
}

}  // namespace agent::test
