#include "streaming/encode_stage.h"

#include <system_error>
#include <utility>

namespace agent {

bool EncodeStage::runOnOwnThread() {
    if (threaded()) return true;
    ending_ = false;
    try {
        worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::optional<EncodeOutcome> EncodeStage::handOver(Picture& picture, std::ostream& out) {
    if (!threaded()) return encode_(picture, out);
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return !busy_; });
    std::swap(slot_, picture);
    out_ = &out;
    busy_ = true;
    hold.unlock();
    changed_.notify_all();
    return std::nullopt;
}

void EncodeStage::drain() {
    if (!threaded()) return;
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return !busy_; });
}

void EncodeStage::stop() {
    if (!threaded()) return;
    {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return !busy_; });
        ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void EncodeStage::work() {
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return busy_ || ending_; });
        if (!busy_) return;
        std::ostream& out = *out_;
        hold.unlock();
        encode_(slot_, out);
        hold.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace agent
