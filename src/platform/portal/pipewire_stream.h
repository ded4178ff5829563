// One video stream of the portal's PipeWire remote, received on a loop thread of its own
// (pw_thread_loop) and handed to the capture thread newest first, without a copy: a frame is the
// stream's own shared-memory buffer (MemFd or SHM, mapped here), lent until the capture side lets
// go of it, and only then given back to the stream. Buffers that only a GPU could read
// (DMA-BUF) are not asked for; a producer that offers nothing else is refused.
//
// Thread rules: the loop thread runs every PipeWire callback, with the loop's lock held; the
// capture thread calls the public members, and takes that lock only to give a buffer back. A lent
// buffer's memory stays mapped until it is given back, even past the stream's end, since this
// side maps it. The loop is stopped and the stream torn down by whoever drops the last
// reference to it (the duplication, or the last frame it lent), never on the loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/portal/latest_frame_slot.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_buffer;

namespace agent::platform::portal {

// Where the negotiation of the stream's format stands.
enum class StreamFormat {
    Pending,
    Ready,        // a B, G, R, x format in shared memory, its size known
    Unsupported,  // only DMA-BUF or another layout is offered: refused
    Ended,        // the stream or its connection ended first
};

// A frame lent to the capture side: `memory` is the top-left pixel, rows `stride` bytes apart;
// dropping the last reference to it gives the buffer back. `arrived`: when the loop thread had
// it from the compositor, on the steady clock (the epoch for a frame that did not come so).
struct LentFrame {
    std::shared_ptr<std::uint8_t> memory;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::chrono::steady_clock::time_point arrived{};
};

class PipeWireStream : public std::enable_shared_from_this<PipeWireStream> {
  public:
    // Connects over `remoteFd` (which it owns from then on, even on failure) to the node and
    // starts receiving, asking the producer for at most `maxFrameRate` images a second (0: any
    // rate), so that it copies the screen no more often than they are taken. Null when the loop
    // or the connection cannot be made.
    static std::shared_ptr<PipeWireStream> connect(int remoteFd, std::uint32_t nodeId,
                                                   std::uint32_t maxFrameRate);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Waits until the format is settled or `wait` has passed (Pending then); the size with Ready.
    StreamFormat awaitFormat(std::chrono::milliseconds wait, std::uint32_t& width, std::uint32_t& height);

    enum class Next { Frame, None, Ended };
    // The newest frame that came since the last call; Ended once the stream has ended (an error,
    // the producer gone, or a new size, which this stream does not follow).
    Next take(LentFrame& frame);
    // Readable when something came (a frame, the end); drained by take().
    int wakeFd() const { return slot_.wakeFd(); }

  private:
    struct Buffer;
    // A received frame waiting in the slot.
    struct Received {
        std::shared_ptr<Buffer> buffer;
        std::uint32_t offset = 0;
        std::uint32_t stride = 0;
        std::chrono::steady_clock::time_point arrived{};
    };

    PipeWireStream() = default;
    bool start(int remoteFd, std::uint32_t nodeId, std::uint32_t maxFrameRate);
    void giveBack(const std::shared_ptr<Buffer>& buffer);
    void settle(StreamFormat format);
    void finish();

    // Loop thread: the listeners' hooks and the callbacks they call (Hooks, in the source).
    void negotiate(const void* param);
    void addBuffer(pw_buffer* buffer);
    void removeBuffer(pw_buffer* buffer);
    void process();
    void requeue(const Received& received);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    struct Hooks;
    std::unique_ptr<Hooks> hooks_;

    // Loop thread, under the loop's lock.
    std::vector<std::shared_ptr<Buffer>> buffers_;
    bool tearingDown_ = false;

    // Written by the loop thread, read by the capture thread.
    std::mutex formatMutex_;
    StreamFormat format_ = StreamFormat::Pending;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;

    LatestFrameSlot<Received> slot_;
};

}  // namespace agent::platform::portal
