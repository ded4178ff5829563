#include "streaming/encode_stage.h"

#include <system_error>
#include <utility>

namespace agent {

bool EncodeStage::runOnOwnThread(platform::Runtime& runtime) {
    if (threaded()) return true;
    ending_ = false;
    start_ = Start::Pending;
    try {
        worker_ = std::thread([this, &runtime] { work(runtime); });
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return start_ != Start::Pending; });
    if (start_ == Start::Running) return true;
    hold.unlock();
    worker_.join();
    return false;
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

bool EncodeStage::encoding() {
    if (!threaded()) return false;
    std::lock_guard hold(lock_);
    return busy_;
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

void EncodeStage::work(platform::Runtime& runtime) {
    const platform::HResult com = runtime.coInitializeEx(platform::kCoInitMultithreaded);
    std::unique_lock hold(lock_);
    start_ = platform::succeeded(com) ? Start::Running : Start::Refused;
    changed_.notify_all();
    if (start_ == Start::Refused) return;
    for (;;) {
        changed_.wait(hold, [this] { return busy_ || ending_; });
        if (!busy_) break;
        std::ostream& out = *out_;
        hold.unlock();
        encode_(slot_, out);
        hold.lock();
        busy_ = false;
        changed_.notify_all();
    }
    hold.unlock();
    runtime.coUninitialize();
}

}  // namespace agent
