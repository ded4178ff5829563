#include "platform/portal/pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <poll.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

namespace agent::platform::portal {

namespace {

using Clock = std::chrono::steady_clock;

// Enough buffers that the producer always has one to fill while the capture side holds the one
// it is reading and the slot holds the newest.
constexpr int kWantedBuffers = 4;
constexpr int kFewestBuffers = 3;
constexpr int kMostBuffers = 16;
constexpr std::uint32_t kBytesPerPixel = 4;

void initialisePipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

// A buffer of the stream, mapped by this side for as long as anyone holds it.
struct PipeWireStream::Buffer {
    pw_buffer* buffer = nullptr;
    std::uint8_t* mapping = nullptr;
    std::size_t mappingSize = 0;
    std::uint8_t* data = nullptr;  // at the buffer's map offset
    std::uint32_t size = 0;
    bool attached = true;  // still the stream's (under the loop's lock)

    ~Buffer() {
        if (mapping != nullptr) munmap(mapping, mappingSize);
    }
};

struct PipeWireStream::Hooks {
    spa_hook core{};
    spa_hook stream{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};

    static void stateChanged(void* data, pw_stream_state /*old*/, pw_stream_state state,
                             const char* /*error*/) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (self->tearingDown_) return;
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) self->finish();
    }
    static void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
        if (id == SPA_PARAM_Format) static_cast<PipeWireStream*>(data)->negotiate(param);
    }
    static void addBuffer(void* data, pw_buffer* buffer) {
        static_cast<PipeWireStream*>(data)->addBuffer(buffer);
    }
    static void removeBuffer(void* data, pw_buffer* buffer) {
        static_cast<PipeWireStream*>(data)->removeBuffer(buffer);
    }
    static void process(void* data) { static_cast<PipeWireStream*>(data)->process(); }
    // An error on the core object itself is the connection's: the remote is gone.
    static void coreError(void* data, std::uint32_t id, int /*seq*/, int /*res*/, const char* /*message*/) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (id == PW_ID_CORE && !self->tearingDown_) self->finish();
    }

    Hooks() {
        coreEvents.version = PW_VERSION_CORE_EVENTS;
        coreEvents.error = coreError;
        streamEvents.version = PW_VERSION_STREAM_EVENTS;
        streamEvents.state_changed = stateChanged;
        streamEvents.param_changed = paramChanged;
        streamEvents.add_buffer = addBuffer;
        streamEvents.remove_buffer = removeBuffer;
        streamEvents.process = process;
    }
};

std::shared_ptr<PipeWireStream> PipeWireStream::connect(int remoteFd, std::uint32_t nodeId,
                                                        std::uint32_t maxFrameRate) {
    initialisePipeWire();
    std::shared_ptr<PipeWireStream> stream(new PipeWireStream());
    if (!stream->start(remoteFd, nodeId, maxFrameRate)) return nullptr;
    return stream;
}

bool PipeWireStream::start(int remoteFd, std::uint32_t nodeId, std::uint32_t maxFrameRate) {
    hooks_ = std::make_unique<Hooks>();
    loop_ = pw_thread_loop_new("media-agent-pw", nullptr);
    if (loop_ == nullptr || !slot_.valid()) {
        close(remoteFd);
        return false;
    }
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) {
        close(remoteFd);
        return false;
    }
    pw_thread_loop_lock(loop_);
    core_ = pw_context_connect_fd(context_, remoteFd, nullptr, 0);
    if (core_ != nullptr) {
        pw_core_add_listener(core_, &hooks_->core, &hooks_->coreEvents, this);
        stream_ = pw_stream_new(core_, "media-agent capture",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    }
    bool connected = false;
    if (stream_ != nullptr) {
        pw_stream_add_listener(stream_, &hooks_->stream, &hooks_->streamEvents, this);
        // B, G, R, x in memory, of any size: what the capture stage reads unchanged; at a rate up
        // to the one asked for.
        std::uint8_t storage[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        spa_pod_frame object{};
        spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_add(
            &builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
            0);
        if (maxFrameRate > 0) {
            const spa_fraction most{maxFrameRate, 1};
            const spa_fraction least{0, 1};
            spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_maxFramerate,
                                SPA_POD_CHOICE_RANGE_Fraction(&most, &least, &most), 0);
        }
        const spa_pod* formats[1] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object))};
        // Buffers are mapped here, not by the stream, so that a lent one outlives the stream.
        connected = pw_stream_connect(stream_, PW_DIRECTION_INPUT, nodeId,
                                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                   PW_STREAM_FLAG_DONT_RECONNECT),
                                      formats, 1) >= 0;
    }
    pw_thread_loop_unlock(loop_);
    return connected;
}

PipeWireStream::~PipeWireStream() {
    if (loop_ != nullptr) {
        pw_thread_loop_lock(loop_);
        tearingDown_ = true;
        if (stream_ != nullptr) {
            spa_hook_remove(&hooks_->stream);
            pw_stream_disconnect(stream_);
            pw_stream_destroy(stream_);
        }
        if (core_ != nullptr) {
            spa_hook_remove(&hooks_->core);
            pw_core_disconnect(core_);
        }
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
    }
    if (context_ != nullptr) pw_context_destroy(context_);
    if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

void PipeWireStream::settle(StreamFormat format) {
    {
        std::lock_guard lock(formatMutex_);
        if (format_ == StreamFormat::Pending || format == StreamFormat::Ended) format_ = format;
    }
    slot_.wake();
}

void PipeWireStream::finish() {
    settle(StreamFormat::Ended);
    slot_.end();
}

// The first format fixes the size; a later one of another size ends the stream, as a duplication
// does not follow a monitor that changes its mode. DMA-BUF formats carry a modifier.
void PipeWireStream::negotiate(const void* param) {
    const auto* pod = static_cast<const spa_pod*>(param);
    if (pod == nullptr) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(pod, &info) < 0 ||
        (info.format != SPA_VIDEO_FORMAT_BGRx && info.format != SPA_VIDEO_FORMAT_BGRA) ||
        spa_pod_find_prop(pod, nullptr, SPA_FORMAT_VIDEO_modifier) != nullptr || info.size.width == 0 ||
        info.size.height == 0) {
        settle(StreamFormat::Unsupported);
        slot_.end();
        return;
    }
    bool resized = false;
    {
        std::lock_guard lock(formatMutex_);
        if (format_ == StreamFormat::Pending) {
            width_ = info.size.width;
            height_ = info.size.height;
        }
        resized = info.size.width != width_ || info.size.height != height_;
    }
    if (resized) {
        finish();
        return;
    }
    std::uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[2] = {
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(kWantedBuffers, kFewestBuffers, kMostBuffers), SPA_PARAM_BUFFERS_blocks,
            SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd))),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))))};
    pw_stream_update_params(stream_, params, 2);
    settle(StreamFormat::Ready);
}

void PipeWireStream::addBuffer(pw_buffer* buffer) {
    auto mapped = std::make_shared<Buffer>();
    mapped->buffer = buffer;
    spa_data& d = buffer->buffer->datas[0];
    if (buffer->buffer->n_datas >= 1 && d.type == SPA_DATA_MemFd && d.fd >= 0 && d.maxsize > 0) {
        const std::size_t length = std::size_t{d.mapoffset} + d.maxsize;
        void* memory = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(d.fd), 0);
        if (memory != MAP_FAILED) {
            mapped->mapping = static_cast<std::uint8_t*>(memory);
            mapped->mappingSize = length;
            mapped->data = mapped->mapping + d.mapoffset;
            mapped->size = d.maxsize;
        }
    } else if (buffer->buffer->n_datas >= 1 && d.type == SPA_DATA_DmaBuf) {
        // Only a GPU import could read it; none is offered here.
        settle(StreamFormat::Unsupported);
        slot_.end();
    }
    buffer->user_data = mapped.get();
    buffers_.push_back(std::move(mapped));
}

void PipeWireStream::removeBuffer(pw_buffer* buffer) {
    auto* mapped = static_cast<Buffer*>(buffer->user_data);
    const auto found = std::find_if(buffers_.begin(), buffers_.end(),
                                    [&](const std::shared_ptr<Buffer>& b) { return b.get() == mapped; });
    if (found == buffers_.end()) return;
    (*found)->attached = false;
    buffers_.erase(found);
}

// Only the newest buffer that waits is kept; older ones go straight back. Empty or corrupted
// buffers (no new picture) go back too, so a still screen sends nothing.
void PipeWireStream::process() {
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
        if (newest != nullptr) pw_stream_queue_buffer(stream_, newest);
        newest = next;
    }
    if (newest == nullptr) return;
    auto* mapped = static_cast<Buffer*>(newest->user_data);
    const spa_buffer* b = newest->buffer;
    const spa_chunk* chunk = b->n_datas >= 1 ? b->datas[0].chunk : nullptr;
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    {
        std::lock_guard lock(formatMutex_);
        width = width_;
        height = height_;
    }
    const std::uint32_t stride = chunk != nullptr && chunk->stride > 0
                                     ? static_cast<std::uint32_t>(chunk->stride)
                                     : width * kBytesPerPixel;
    const bool usable = mapped != nullptr && mapped->data != nullptr && chunk != nullptr && chunk->size > 0 &&
                        (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 &&
                        (header == nullptr || (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) == 0) &&
                        width > 0 && stride >= width * kBytesPerPixel &&
                        std::uint64_t{chunk->offset % mapped->size} + std::uint64_t{stride} * (height - 1) +
                                std::uint64_t{width} * kBytesPerPixel <=
                            mapped->size;
    if (!usable) {
        pw_stream_queue_buffer(stream_, newest);
        return;
    }
    const auto found =
        std::find_if(buffers_.begin(), buffers_.end(),
                     [&](const std::shared_ptr<Buffer>& held) { return held.get() == mapped; });
    if (found == buffers_.end()) {
        pw_stream_queue_buffer(stream_, newest);
        return;
    }
    if (std::optional<Received> back =
            slot_.post(Received{*found, chunk->offset % mapped->size, stride, Clock::now()}))
        requeue(*back);
}

void PipeWireStream::requeue(const Received& received) {
    if (received.buffer->attached && !tearingDown_) pw_stream_queue_buffer(stream_, received.buffer->buffer);
}

void PipeWireStream::giveBack(const std::shared_ptr<Buffer>& buffer) {
    pw_thread_loop_lock(loop_);
    if (buffer->attached && !tearingDown_) pw_stream_queue_buffer(stream_, buffer->buffer);
    pw_thread_loop_unlock(loop_);
}

StreamFormat PipeWireStream::awaitFormat(std::chrono::milliseconds wait, std::uint32_t& width,
                                         std::uint32_t& height) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        slot_.clearWake();
        {
            std::lock_guard lock(formatMutex_);
            if (format_ != StreamFormat::Pending) {
                width = width_;
                height = height_;
                return format_;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return StreamFormat::Pending;
        pollfd wake{slot_.wakeFd(), POLLIN, 0};
        poll(&wake, 1, static_cast<int>(left));
    }
}

PipeWireStream::Next PipeWireStream::take(LentFrame& frame) {
    slot_.clearWake();
    Received received;
    switch (slot_.take(received)) {
        case LatestFrameSlot<Received>::Taken::None:
            return Next::None;
        case LatestFrameSlot<Received>::Taken::Ended:
            return Next::Ended;
        case LatestFrameSlot<Received>::Taken::Newest:
            break;
    }
    bool ready = false;
    {
        std::lock_guard lock(formatMutex_);
        ready = format_ == StreamFormat::Ready;
        frame.width = width_;
        frame.height = height_;
    }
    // Given back outside the format's lock, which the loop thread takes under the loop's.
    if (!ready) {
        giveBack(received.buffer);
        return Next::Ended;
    }
    // The memory keeps the stream alive, so that the buffer can still be given back to it.
    struct Lent {
        std::shared_ptr<PipeWireStream> stream;
        std::shared_ptr<Buffer> buffer;
    };
    auto* lent = new Lent{shared_from_this(), received.buffer};
    std::shared_ptr<Lent> owner(lent, [](Lent* l) {
        l->stream->giveBack(l->buffer);
        delete l;
    });
    frame.memory = std::shared_ptr<std::uint8_t>(owner, received.buffer->data + received.offset);
    frame.stride = received.stride;
    frame.arrived = received.arrived;
    return Next::Frame;
}

}  // namespace agent::platform::portal
