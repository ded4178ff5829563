// The newest frame of a stream, handed from the thread that receives frames to the thread that
// captures them. It holds at most one: a frame posted while another still waits displaces it,
// and the poster gives the displaced one back to its stream, so the capturing side only ever
// sees the newest and the receiving side never waits for it. Once the stream has ended, the
// slot takes no more frames and says so on every take.
//
// Each post, each end and each wake() makes wakeFd() readable (an eventfd), so the capturing side
// can wait for news with poll() beside its other descriptors, with a time-out of its own; it
// drains the descriptor with clearWake() before it takes, so no news is lost between the two.
//
// Thread rule: post(), end() and wake() from the receiving thread; take(), clearWake() and
// drain() from the capturing thread. The mutex guards only the frame and the end; no frame's
// release runs under it.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace agent::platform::portal {

template <typename Frame>
class LatestFrameSlot {
  public:
    LatestFrameSlot() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~LatestFrameSlot() {
        if (wakeFd_ >= 0) close(wakeFd_);
    }
    LatestFrameSlot(const LatestFrameSlot&) = delete;
    LatestFrameSlot& operator=(const LatestFrameSlot&) = delete;

    // False when no descriptor could be made; the slot then works, but wakes nobody.
    bool valid() const { return wakeFd_ >= 0; }
    int wakeFd() const { return wakeFd_; }

    // The frame that was waiting and is now displaced, or `frame` itself once the stream has
    // ended: the caller gives it back.
    std::optional<Frame> post(Frame frame) {
        std::optional<Frame> back;
        {
            std::lock_guard lock(mutex_);
            if (ended_) {
                back = std::move(frame);
            } else {
                back = std::exchange(frame_, std::move(frame));
            }
        }
        wake();
        return back;
    }

    // The stream gives no more frames; a frame still waiting is taken first.
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        wake();
    }

    // A write can only fail on a counter that is already readable, which is news enough.
    void wake() {
        if (wakeFd_ < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    }

    void clearWake() {
        if (wakeFd_ < 0) return;
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(wakeFd_, &count, sizeof count);
    }

    enum class Taken { Newest, None, Ended };

    // Newest with the newest frame, which the slot no longer holds; None when no frame came since
    // the last take; Ended when none waits and the stream has ended.
    Taken take(Frame& frame) {
        std::lock_guard lock(mutex_);
        if (frame_) {
            frame = std::move(*frame_);
            frame_.reset();
            return Taken::Newest;
        }
        return ended_ ? Taken::Ended : Taken::None;
    }

    // The waiting frame, if any, for its owner to give back when the stream is torn down.
    std::optional<Frame> drain() {
        std::lock_guard lock(mutex_);
        return std::exchange(frame_, std::nullopt);
    }

  private:
    const int wakeFd_;
    std::mutex mutex_;
    std::optional<Frame> frame_;
    bool ended_ = false;
};

}  // namespace agent::platform::portal
