#include "streaming/encode_side.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "protocol/message_writer.h"
#include "streaming/frame_timing.h"

namespace agent {

namespace {

using platform::millisecondsBetween;
using platform::secondsBetween;

// --- Sending.

constexpr std::uint64_t kFramesPerTelemetry = 30;

std::uint32_t frameFlags(const EncodeSide& encode, const SentFrame& frame) {
    std::uint32_t flags = frame.fromDuplication ? FrameFlags::DuplicationSource : FrameFlags::GdiSource;
    if (frame.keyFrame) flags |= FrameFlags::KeyFrame;
    if (encode.encoder.hardware()) flags |= FrameFlags::HardwareEncoder;
    if (encode.encoder.onGpu()) flags |= FrameFlags::GpuPipeline;
    return flags;
}

void fillPreamble(EncodeSide& encode, const SharedState& shared, const SentFrame& frame) {
    const double elapsed = std::max(0.001, secondsBetween(shared.startTime, shared.clock.now()));
    FramePreamble& preamble = encode.buffers.preamble;
    preamble.width = frame.width;
    preamble.height = frame.height;
    preamble.dataLength = static_cast<std::uint32_t>(encode.buffers.accessUnit.size());
    preamble.flags = frameFlags(encode, frame);
    preamble.frameNumber = encode.framesSent;
    preamble.timestamp = frame.timestamp;
    preamble.captureMs = static_cast<float>(frame.captureMs);
    preamble.encodeMs = static_cast<float>(encode.encodeMsAvg);
    preamble.captureFps = static_cast<float>(static_cast<double>(frame.framesCaptured) / elapsed);
    preamble.sendFps = static_cast<float>(static_cast<double>(encode.framesSent) / elapsed);
    preamble.encoderName = encode.encoder.name();
    preamble.pipeline = encode.pipelineLabel;
}

void sendTelemetry(EncodeSide& encode, const SharedState& shared, const SentFrame& frame, std::ostream& out) {
    const FramePreamble& preamble = encode.buffers.preamble;
    TelemetryRecord& record = encode.buffers.telemetry;
    record.captureFps = preamble.captureFps;
    record.sendFps = preamble.sendFps;
    record.captureMs = preamble.captureMs;
    record.encodeMs = preamble.encodeMs;
    record.framesCaptured = frame.framesCaptured;
    record.framesSent = encode.framesSent;
    record.framesDropped = encode.framesDropped;
    record.width = preamble.width;
    record.height = preamble.height;
    record.flags = preamble.flags;
    record.encoderName = preamble.encoderName;
    record.pipeline = preamble.pipeline;
    shared.status.copyTo(record.status);
    const auto bytes = serialize(record);
    writeMessage(out, MessageType::Telemetry, encode.framesSent, {bytes});
}

// --- The memory encoder's fallbacks.

// The memory encoder could not be opened; the next picture tries again.
void failMemoryEncoderOpen(EncodeSide& encode, SharedState& shared, std::ostream& out) {
    tellParent(encode, shared, encode.buffers.error, StatusRepeat::EveryTime, out);
    shared.clock.sleepFor(std::chrono::milliseconds(20));
}

// Encoding from memory failed (the encode error text holds why).
void failMemoryEncode(EncodeSide& encode, SharedState& shared) {
    shared.status.set(encode.buffers.error);
    ++encode.framesDropped;
    ++encode.failureStreak;
    if (encode.failureStreak < kFailuresBeforeFallback || !encode.encoder.hardware()) return;
    std::string& error = encode.buffers.error;
    if (encode.encoder.switchToSoftware(error) == SoftwareSwitch::Failed) {
        shared.status.set(error);
        return;
    }
    encode.failureStreak = 0;
    shared.requestKeyFrame();
    shared.status.set("hardware encoder failed; software fallback active");
}

bool encodeInto(EncodeSide& encode, SharedState& shared, const Picture& picture, std::uint64_t timestamp,
                bool& keyFrame) {
    EncodeBuffers& buffers = encode.buffers;
    const platform::Clock::TimePoint encodeStart = shared.clock.now();
    const KeyFrameRequest request = shared.takeKeyFrameRequest();
    buffers.error.clear();
    if (!encode.encoder.encodeNv12(picture.nv12, request, static_cast<std::int64_t>(timestamp),
                                   buffers.accessUnit, keyFrame, buffers.error)) {
        failMemoryEncode(encode, shared);
        return false;
    }
    encode.failureStreak = 0;
    smoothInto(encode.encodeMsAvg, millisecondsBetween(encodeStart, shared.clock.now()));
    encode.threads.observe(encode.encodeMsAvg, picture.config.fps);
    return true;
}

}  // namespace

void EncoderThreads::observe(double encodeMsAvg, std::uint32_t fps) {
    const double intervalMs = 1000.0 / fps;
    const bool pastThreshold = wanted_ == 0 ? usableCores_ >= 2 && encodeMsAvg > kBusyShare * intervalMs
                                            : encodeMsAvg < kIdleShare * intervalMs;
    streak_ = pastThreshold ? streak_ + 1 : 0;
    if (streak_ < (wanted_ == 0 ? kBusyPictures : kIdlePictures)) return;
    wanted_ = wanted_ == 0 ? kWhileBusy : 0;
    streak_ = 0;
}

void tellParent(EncodeSide& encode, SharedState& shared, std::string_view reason, StatusRepeat repeat,
                std::ostream& out) {
    shared.status.set(reason);
    if (repeat == StatusRepeat::OncePerReason && encode.toldSinceLastFrame == reason) return;
    encode.toldSinceLastFrame = reason;
    writeStatus(out, encode.framesSent, reason);
}

EncodeOutcome sendFrame(EncodeSide& encode, const SharedState& shared, const SentFrame& frame,
                        std::ostream& out) {
    const std::vector<std::uint8_t>& accessUnit = encode.buffers.accessUnit;
    if (accessUnit.empty()) {
        ++encode.framesDropped;
        return EncodeOutcome::NotSent;
    }
    ++encode.framesSent;
    encode.toldSinceLastFrame.reset();
    encode.pipelineLabel = frame.pipeline;
    fillPreamble(encode, shared, frame);
    const auto preamble = serialize(encode.buffers.preamble);
    writeMessage(out, MessageType::EncodedFrame, encode.framesSent, {preamble, accessUnit});
    if (encode.framesSent % kFramesPerTelemetry == 0) sendTelemetry(encode, shared, frame, out);
    return EncodeOutcome::Sent;
}

EncodeOutcome encodeMemoryPicture(EncodeSide& encode, SharedState& shared, Picture& picture,
                                  std::ostream& out) {
    const ConfigSnapshot& config = picture.config;
    EncodeBuffers& buffers = encode.buffers;
    buffers.accessUnit.clear();
    EncoderSettings settings = encoderSettings(config, picture.width, picture.height);
    settings.workerThreads = encode.threads.wanted();
    if (!encode.encoder.fits(settings, EncoderInput::Memory)) {
        if (!encode.encoder.openForMemory(settings, config.encoderChoice, buffers.error)) {
            failMemoryEncoderOpen(encode, shared, out);
            return EncodeOutcome::NotSent;
        }
        shared.requestKeyFrame();
    }
    SentFrame frame{.width = picture.width,
                    .height = picture.height,
                    .timestamp = frameTimestamp(encode.framesSent, config.fps),
                    .fromDuplication = picture.fromDuplication,
                    .pipeline = picture.pipeline,
                    .captureMs = picture.captureMs,
                    .framesCaptured = picture.framesCaptured};
    if (!encodeInto(encode, shared, picture, frame.timestamp, frame.keyFrame)) return EncodeOutcome::NotSent;
    return sendFrame(encode, shared, frame, out);
}

}  // namespace agent
