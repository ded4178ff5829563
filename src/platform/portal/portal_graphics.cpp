#include "platform/portal/portal_graphics.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/portal/pipewire_stream.h"
#include "platform/portal/portal_session.h"
#include "platform/portal/restore_token_store.h"
#include "platform/x11/x11_graphics.h"

namespace agent::platform::portal {

namespace {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;  // INFINITE, the time-out that never ends

// How long an enumeration waits for the session's start: a restored session starts within it,
// a dialog that waits for a person does not.
constexpr std::chrono::milliseconds kAnswerSlice{50};
// The compositor offers its format within milliseconds of the stream's connection.
constexpr std::chrono::seconds kFormatWait{3};

using Clock = std::chrono::steady_clock;

// The last image that a duplication of each monitor handed out, kept by the process once the
// duplication has ended. A wlroots compositor's screen copy sends a new cast of a monitor only
// what changed since the portal backend's last copy of it, so on a still screen a new
// duplication would never get its first image; when none has come, its first acquisition hands
// out this one instead, which is what the screen showed when the last duplication ended. A
// change since then normally comes with the new cast right after; one that came while the last
// cast was ending may have gone to it, and then shows with the next change. A new process has no
// such image and waits for the first change. One copy per monitor (its place among the portal's
// streams and its position), made when a duplication ends, so a monitor's new mode replaces the
// image of its old one. Any thread; the mutex guards the map.
class LastImages {
  public:
    struct Image {
        std::shared_ptr<std::uint8_t> pixels;  // rows width * 4 bytes apart
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct Monitor {
        std::uint32_t index = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        auto operator<=>(const Monitor&) const = default;
    };

    static LastImages& instance() {
        static LastImages images;
        return images;
    }

    void keep(const Monitor& monitor, const std::uint8_t* rows, std::uint32_t stride, std::uint32_t width,
              std::uint32_t height) {
        const std::size_t rowBytes = std::size_t{width} * 4;
        std::shared_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[rowBytes * height]);
        if (copy == nullptr) return;
        for (std::uint32_t row = 0; row < height; ++row)
            std::memcpy(copy.get() + row * rowBytes, rows + std::size_t{row} * stride, rowBytes);
        std::lock_guard lock(mutex_);
        images_[monitor] = Image{std::shared_ptr<std::uint8_t>(copy, copy.get()), width, height};
    }

    std::optional<Image> find(const Monitor& monitor) {
        std::lock_guard lock(mutex_);
        const auto found = images_.find(monitor);
        if (found == images_.end()) return std::nullopt;
        return found->second;
    }

  private:
    std::mutex mutex_;
    std::map<Monitor, Image> images_;
};

}  // namespace

// The session of one or more factories, shared by their adapters, outputs and duplications. Its
// start (the portal's three requests, and the person answering the dialog) runs on a thread of
// its own, so that an enumeration never waits for more than kAnswerSlice: until the start has
// ended it is kPending, and the next enumeration, of this factory or of the next one that
// PortalGraphics hands the same session, looks again. The thread owns the session until it
// ends; the thread that enumerates takes it over then.
class Cast {
  public:
    explicit Cast(std::unique_ptr<PortalSession> session) : session_(std::move(session)) {}
    // A start still waiting ends at once.
    ~Cast() {
        cancel_.raise();
        if (starter_.joinable()) starter_.join();
    }
    Cast(const Cast&) = delete;
    Cast& operator=(const Cast&) = delete;

    // Until the start begins; later calls change nothing.
    void setPointer(DuplicatedPointer pointer) {
        if (!starter_.joinable() && !answered_) pointer_ = pointer;
    }

    // kOk once the session has started; kPending while the start waits for the portal or the
    // person; kAccessDenied when the user refused, kFail when it failed otherwise.
    HResult ensureStarted() {
        if (answered_) return startResult_;
        if (!starter_.joinable()) begin();
        if (outcome_.wait_for(kAnswerSlice) != std::future_status::ready) return kPending;
        starter_.join();
        answered_ = true;
        switch (outcome_.get()) {
            case SessionStart::Started:
                // A token is spent by the start that presented it; the portal's new one replaces it.
                tokens_.save(session_->restoreToken());
                startResult_ = kOk;
                break;
            case SessionStart::Refused:
                startResult_ = kAccessDenied;
                break;
            case SessionStart::Failed:
                startResult_ = kFail;
                break;
        }
        return startResult_;
    }
    // Whether an enumeration has had the start's outcome.
    bool answered() const { return answered_; }
    // What the streams of later duplications ask of the compositor; any time.
    void setMaxFrameRate(std::uint32_t framesPerSecond) { maxFrameRate_ = framesPerSecond; }
    std::uint32_t maxFrameRate() const { return maxFrameRate_; }

    // Only once ensureStarted() has given kOk.
    PortalSession& session() { return *session_; }

  private:
    void begin() {
        SessionRequest request;
        request.cursor = pointer_ == DuplicatedPointer::Embedded ? CursorMode::Embedded : CursorMode::Hidden;
        request.restoreToken = tokens_.load();
        std::packaged_task<SessionStart()> start(
            [this, request] { return session_->start(request, cancel_); });
        outcome_ = start.get_future();
        starter_ = std::thread(std::move(start));
    }

    std::unique_ptr<PortalSession> session_;
    RestoreTokenStore tokens_{restoreTokenPath(StateDirectoryVariables::fromEnvironment())};
    DuplicatedPointer pointer_ = DuplicatedPointer::Hidden;
    StartCancel cancel_;
    std::future<SessionStart> outcome_;
    std::thread starter_;
    bool answered_ = false;
    HResult startResult_ = kFail;
    std::uint32_t maxFrameRate_ = 0;
};

namespace {

class PortalDuplication final : public OutputDuplication {
  public:
    PortalDuplication(std::shared_ptr<Cast> cast, std::shared_ptr<PipeWireStream> stream,
                      const LastImages::Monitor& monitor, std::uint32_t width, std::uint32_t height)
        : cast_(std::move(cast)),
          stream_(std::move(stream)),
          monitor_(monitor),
          width_(width),
          height_(height) {}

    ~PortalDuplication() override {
        if (image_ != nullptr && image_->data() != nullptr && !lost_)
            LastImages::instance().keep(monitor_, image_->data(), image_->rowPitch(), width_, height_);
    }

    // kOk, kDxgiWaitTimeout, kDxgiAccessLost, or kDxgiInvalidCall while a frame is held.
    HResult acquireNextFrame(std::uint32_t timeoutMs, std::shared_ptr<Resource>& desktopResource) override {
        if (holding_) return kDxgiInvalidCall;
        if (lost_) return kDxgiAccessLost;
        const bool forever = timeoutMs == kInfinite;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
        for (;;) {
            if (cast_->session().closed()) return lose();
            LentFrame frame;
            switch (stream_->take(frame)) {
                case PipeWireStream::Next::Frame:
                    if (frame.width != width_ || frame.height != height_) return lose();
                    deliver(frame, PresentTime{PresentTiming::At, frame.arrived}, desktopResource);
                    return kOk;
                case PipeWireStream::Next::Ended:
                    return lose();
                case PipeWireStream::Next::None:
                    if (delivered_) break;
                    if (std::optional<LastImages::Image> last = LastImages::instance().find(monitor_);
                        last && last->width == width_ && last->height == height_) {
                        frame.memory = std::move(last->pixels);
                        frame.width = width_;
                        frame.height = height_;
                        frame.stride = width_ * 4;
                        deliver(frame, PresentTime{}, desktopResource);
                        return kOk;
                    }
                    break;
            }
            int wait = -1;
            if (!forever) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) return kDxgiWaitTimeout;
                wait = static_cast<int>(left);
            }
            const int bus = cast_->session().pollTimeoutMs();
            if (bus >= 0 && (wait < 0 || bus < wait)) wait = bus;
            pollfd fds[2] = {{stream_->wakeFd(), POLLIN, 0},
                             {cast_->session().fd(), cast_->session().events(), 0}};
            poll(fds, 2, wait);
        }
    }

    HResult releaseFrame() override {
        if (!holding_) return kDxgiInvalidCall;
        holding_ = false;
        return kOk;
    }

    // When the compositor's image of the screen reached this process; not reported for the
    // image kept from the last duplication.
    PresentTime lastPresentTime() const override { return present_; }

  private:
    HResult lose() {
        lost_ = true;
        return kDxgiAccessLost;
    }

    // One texture object for the whole duplication, pointed at each lent buffer in turn; the
    // buffer goes back to the stream when the texture and every copy sharing it have let go.
    void deliver(LentFrame& frame, const PresentTime& present, std::shared_ptr<Resource>& desktopResource) {
        if (image_ != nullptr && image_->rowPitch() == frame.stride) {
            image_->rebind(std::move(frame.memory));
        } else {
            TextureDesc desc;
            desc.width = width_;
            desc.height = height_;
            desc.mipLevels = 1;
            desc.arraySize = 1;
            desc.format = kFormatB8G8R8A8Unorm;
            desc.bindFlags = kBindRenderTarget | kBindShaderResource;
            image_ = std::make_shared<x11::MemoryTexture>(desc, frame.stride, std::move(frame.memory));
        }
        desktopResource = image_;
        present_ = present;
        holding_ = true;
        delivered_ = true;
    }

    std::shared_ptr<Cast> cast_;
    std::shared_ptr<PipeWireStream> stream_;
    LastImages::Monitor monitor_;
    std::uint32_t width_;
    std::uint32_t height_;
    bool delivered_ = false;
    bool holding_ = false;
    bool lost_ = false;
    PresentTime present_;
    std::shared_ptr<x11::MemoryTexture> image_;
};

class PortalOutput final : public Output, public Output1, public std::enable_shared_from_this<PortalOutput> {
  public:
    // The `index`th of the portal's streams.
    PortalOutput(std::shared_ptr<Cast> cast, std::uint32_t index, PortalStream stream)
        : cast_(std::move(cast)), index_(index), stream_(stream) {}

    std::shared_ptr<Output1> queryOutput1() override { return shared_from_this(); }

    // kInvalidArg for another backend's device; kDxgiAccessLost when the session has closed;
    // kDxgiUnsupported for a stream offered only in a form the CPU cannot read (DMA-BUF);
    // kFail when the stream cannot be connected or gives no format in time.
    HResult duplicateOutput(Device& device, std::shared_ptr<OutputDuplication>& duplication) override {
        if (dynamic_cast<x11::MemoryDevice*>(&device) == nullptr) return kInvalidArg;
        if (cast_->session().closed()) return kDxgiAccessLost;
        const int remote = cast_->session().openPipeWireRemote();
        if (remote < 0) return kFail;
        std::shared_ptr<PipeWireStream> stream =
            PipeWireStream::connect(remote, stream_.nodeId, cast_->maxFrameRate());
        if (stream == nullptr) return kFail;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        switch (stream->awaitFormat(kFormatWait, width, height)) {
            case StreamFormat::Ready:
                break;
            case StreamFormat::Unsupported:
                return kDxgiUnsupported;
            case StreamFormat::Pending:
            case StreamFormat::Ended:
                return kFail;
        }
        const LastImages::Monitor monitor{index_, stream_.x, stream_.y};
        duplication = std::make_shared<PortalDuplication>(cast_, std::move(stream), monitor, width, height);
        return kOk;
    }

  private:
    std::shared_ptr<Cast> cast_;
    std::uint32_t index_;
    PortalStream stream_;
};

class PortalAdapter final : public Adapter {
  public:
    explicit PortalAdapter(std::shared_ptr<Cast> cast) : cast_(std::move(cast)) {}

    HResult enumOutputs(std::uint32_t index, std::shared_ptr<Output>& output) override {
        if (const HResult hr = cast_->ensureStarted(); failed(hr)) return hr;
        const std::vector<PortalStream>& streams = cast_->session().streams();
        if (index >= streams.size()) return kDxgiNotFound;
        output = std::make_shared<PortalOutput>(cast_, index, streams[index]);
        return kOk;
    }

  private:
    std::shared_ptr<Cast> cast_;
};

class PortalFactory final : public Factory1 {
  public:
    explicit PortalFactory(std::shared_ptr<Cast> cast) : cast_(std::move(cast)) {}

    HResult enumAdapters1(std::uint32_t index, std::shared_ptr<Adapter>& adapter) override {
        if (index != 0) return kDxgiNotFound;
        adapter = std::make_shared<PortalAdapter>(cast_);
        return kOk;
    }
    // The portal draws the pointer in when asked.
    bool setDuplicatedPointer(DuplicatedPointer pointer) override {
        cast_->setPointer(pointer);
        return true;
    }
    // The compositor is asked to copy the screen no more often than that.
    bool setMaxFrameRate(std::uint32_t framesPerSecond) override {
        cast_->setMaxFrameRate(framesPerSecond);
        return true;
    }

  private:
    std::shared_ptr<Cast> cast_;
};

}  // namespace

HResult PortalGraphics::createDxgiFactory1(std::shared_ptr<Factory1>& factory) {
    std::lock_guard lock(mutex_);
    if (unanswered_ == nullptr || unanswered_->answered()) {
        unanswered_.reset();
        std::unique_ptr<PortalSession> session = PortalSession::connect();
        if (session == nullptr) return kClassNotRegistered;
        unanswered_ = std::make_shared<Cast>(std::move(session));
    }
    factory = std::make_shared<PortalFactory>(unanswered_);
    return kOk;
}

PortalGraphics::PortalGraphics() = default;
PortalGraphics::~PortalGraphics() = default;

HResult PortalGraphics::createDevice(Adapter& adapter, std::uint32_t /*flags*/,
                                     std::span<const FeatureLevel> levels, std::shared_ptr<Device>& device,
                                     std::shared_ptr<DeviceContext>& context) {
    if (dynamic_cast<PortalAdapter*>(&adapter) == nullptr) return kInvalidArg;
    return x11::createMemoryDevice(levels, device, context);
}

}  // namespace agent::platform::portal
