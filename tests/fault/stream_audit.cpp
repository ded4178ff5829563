#include "fault/stream_audit.h"

namespace agent::fault {

namespace {

constexpr std::size_t kPreambleSize = 144;
constexpr std::size_t kTelemetrySize = 308;
constexpr std::size_t kMaxProblems = 20;  // the first ones tell the story

std::string textAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    std::string text;
    for (std::size_t i = offset; i < offset + size && bytes[i] != 0; ++i)
        text.push_back(static_cast<char>(bytes[i]));
    return text;
}

bool startsWithStartCode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0 || bytes[1] != 0) return false;
    return bytes[2] == 1 || (bytes[2] == 0 && bytes[3] == 1);
}

}  // namespace

FrameRecord frameRecord(const test::ReceivedMessage& frame) {
    const std::span<const std::uint8_t> payload(frame.payload);
    FrameRecord record;
    record.width = test::u32At(payload, 0);
    record.height = test::u32At(payload, 4);
    record.flags = test::u32At(payload, 12);
    record.frameNumber = test::u64At(payload, 16);
    record.timestamp = test::u64At(payload, 24);
    record.encoderName = textAt(payload, 48, 64);
    record.pipeline = textAt(payload, 112, 32);
    record.accessUnit = payload.subspan(kPreambleSize);
    return record;
}

std::string telemetryStatus(const test::ReceivedMessage& telemetry) {
    return textAt(telemetry.payload, 148, 160);
}

std::uint32_t telemetryFlags(const test::ReceivedMessage& telemetry) {
    return test::u32At(telemetry.payload, 48);
}

void StreamAudit::problem(std::string text) {
    if (problems_.size() < kMaxProblems) problems_.push_back(std::move(text));
}

void StreamAudit::take(const test::ReceivedMessage& message) {
    const std::string where = "message after frame " + std::to_string(frames_) + ": ";
    if (message.magic != std::array<std::uint8_t, 4>{'K', 'V', 'R', 'A'} || message.version != 1)
        problem(where + "malformed header");
    const bool telemetryDue = telemetryDue_;
    telemetryDue_ = false;
    switch (message.type) {
        case kHelloType:
            if (helloSeen_ || !message.payload.empty()) problem(where + "a second or non-empty Hello");
            helloSeen_ = true;
            break;
        case kEncodedFrameType:
            if (telemetryDue) problem(where + "no Telemetry after frame " + std::to_string(frames_));
            takeFrame(message);
            break;
        case kTelemetryType:
            if (!telemetryDue) problem(where + "Telemetry not right after a thirtieth frame");
            takeTelemetry(message);
            break;
        case kStatusType:
            if (telemetryDue) problem(where + "no Telemetry after frame " + std::to_string(frames_));
            break;
        default:
            problem(where + "unknown type " + std::to_string(message.type));
            break;
    }
    if (!helloSeen_) problem(where + "output before Hello");
}

void StreamAudit::takeFrame(const test::ReceivedMessage& message) {
    const std::string where = "frame " + std::to_string(frames_ + 1) + ": ";
    ++frames_;
    telemetryDue_ = frames_ % 30 == 0;
    if (message.payload.size() < kPreambleSize) {
        problem(where + "payload shorter than its preamble");
        return;
    }
    const FrameRecord frame = frameRecord(message);
    if (frame.frameNumber != frames_ || message.value != frames_)
        problem(where + "numbered " + std::to_string(frame.frameNumber) + " (header " +
                std::to_string(message.value) + ")");
    if (test::u32At(message.payload, 8) != frame.accessUnit.size())
        problem(where + "data length differs from the access unit sent");
    if (frame.width == 0 || frame.height == 0 || frame.width % 2 != 0 || frame.height % 2 != 0)
        problem(where + "picture size " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
    if (!startsWithStartCode(frame.accessUnit)) problem(where + "access unit without a start code");
    const std::uint32_t sources = frame.flags & (FrameFlag::kDuplicationSource | FrameFlag::kGdiSource);
    if (sources != FrameFlag::kDuplicationSource && sources != FrameFlag::kGdiSource)
        problem(where + "not exactly one source flag");
}

void StreamAudit::takeTelemetry(const test::ReceivedMessage& message) {
    if (message.payload.size() != kTelemetrySize)
        problem("Telemetry of " + std::to_string(message.payload.size()) + " bytes");
    if (message.value != frames_)
        problem("Telemetry for frame " + std::to_string(message.value) + " after frame " +
                std::to_string(frames_));
}

}  // namespace agent::fault
