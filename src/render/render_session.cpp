#include "render/render_session.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/drawing.h"
#include "platform/windowing.h"
#include "protocol/message_writer.h"
#include "protocol/telemetry_record.h"
#include "protocol/wire_fields.h"
#include "render/render_window.h"

namespace agent {

namespace {

constexpr std::uint64_t kTelemetryEvery = 30;

}  // namespace

RenderSession::RenderSession(platform::Platform& platform, std::ostream& out, platform::Clock& clock)
    : platform_(platform),
      out_(out),
      clock_(clock),
      decoder_(platform.media),
      renderer_(platform.windowing),
      start_(clock.now()) {}

void RenderSession::handle(const MessageHeader& header, std::span<const std::uint8_t> payload) {
    switch (static_cast<MessageType>(header.type)) {
        case MessageType::AttachWindow:
            if (const auto parsed = parseAttachWindowPayload(payload)) attach(*parsed, header.value);
            break;
        case MessageType::SetScaleMode:
            if (const auto mode = parseScaleMode(payload))
                renderer_.setScaleMode(static_cast<ScaleMode>(*mode));
            break;
        case MessageType::AccessUnit:
            if (decoderReady_) accessUnit(payload, header.value);
            break;
        default:
            break;
    }
}

void RenderSession::attach(const AttachWindowPayload& attach, std::uint64_t value) {
    renderer_.reset();
    renderer_.setParentWindow(platform::windowFromWire(attach.parentWindow));
    renderer_.setScaleMode(static_cast<ScaleMode>(attach.scaleMode));
    currentWidth_ = attach.width;
    currentHeight_ = attach.height;
    decoderReady_ = false;
    if (!attachWindow(value)) return;
    renderer_.syncWindow(WindowSizing::Always);
    std::string error;
    decoderReady_ = decoder_.open(attach.width, attach.height, error);
    if (!decoderReady_) status(value, error);
}

// The render window and the factory; the decoder is neither opened nor closed when they fail.
bool RenderSession::attachWindow(std::uint64_t value) {
    platform::Windowing& windowing = platform_.windowing;
    if (!windowing.isWindow(renderer_.parentWindow())) {
        status(value, "invalid parent HWND");
        return false;
    }
    registerRenderWindowClassOnce(windowing);
    const platform::WindowHandle window = createRenderWindow(windowing, renderer_.parentWindow());
    if (window == platform::WindowHandle{}) {
        status(value, "CreateWindowEx renderer failed");
        return false;
    }
    renderer_.setRenderWindow(window);
    std::shared_ptr<platform::D2dFactory> factory;
    if (platform::failed(platform_.drawing.createFactory(platform::FactoryType::MultiThreaded, factory)) ||
        factory == nullptr) {
        status(value, "D2D1CreateFactory failed");
        return false;
    }
    renderer_.setFactory(std::move(factory));
    return true;
}

void RenderSession::accessUnit(std::span<const std::uint8_t> payload, std::uint64_t value) {
    if (payload.size() < kAccessUnitHeaderSize) return;
    // A new size restarts the decoder even when this message's data turns out not to fit.
    if (!followSize(getU32(payload, 0), getU32(payload, 4), value)) return;
    const auto header = parseAccessUnitHeader(payload);
    if (!header) return;

    const platform::Clock::TimePoint t0 = clock_.now();
    std::vector<std::uint8_t> image;
    std::string error;
    // Neither a unit that yields no picture yet nor one the decoder refuses is reported.
    if (decoder_.decode(payload.subspan(kAccessUnitHeaderSize, header->dataLength), image, error) !=
        DecodeResult::Picture)
        return;
    std::string drawError;
    switch (renderer_.draw(image, decoder_.width(), decoder_.height(), drawError)) {
        case DrawResult::Drawn:
        case DrawResult::TargetRecreated:  // counts as drawn: the next frame rebuilds the target
            break;
        case DrawResult::NothingToDraw:
            return;
        case DrawResult::Failed:
            status(value, drawError);
            return;
    }
    const platform::Clock::TimePoint drawn = clock_.now();
    if (++framesDrawn_ % kTelemetryEvery == 0) sendTelemetry(t0, drawn, value);
}

bool RenderSession::followSize(std::uint32_t width, std::uint32_t height, std::uint64_t value) {
    if (width == currentWidth_ && height == currentHeight_) return true;
    currentWidth_ = width;
    currentHeight_ = height;
    std::string error;
    decoderReady_ = decoder_.open(width, height, error);
    if (!decoderReady_) status(value, error);
    return decoderReady_;
}

void RenderSession::sendTelemetry(platform::Clock::TimePoint t0, platform::Clock::TimePoint drawn,
                                  std::uint64_t value) {
    TelemetryRecord record;
    const double elapsed = std::max(platform::secondsBetween(start_, clock_.now()), 0.001);
    record.sendFps = static_cast<float>(static_cast<double>(framesDrawn_) / elapsed);
    record.encodeMs = static_cast<float>(platform::millisecondsBetween(t0, drawn));
    record.width = currentWidth_;
    record.height = currentHeight_;
    record.encoderName = "mf-h264-decoder+d2d";
    record.pipeline = "native-render";
    const auto bytes = serialize(record);
    writeMessage(out_, MessageType::RenderTelemetry, value, bytes.data(),
                 static_cast<std::uint32_t>(bytes.size()));
}

void RenderSession::status(std::uint64_t value, std::string_view text) {
    writeStatus(out_, value, text);
}

void RenderSession::end() {
    renderer_.reset();
    decoder_.close();
}

}  // namespace agent
