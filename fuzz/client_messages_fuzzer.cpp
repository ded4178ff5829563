// The client's reader of the agent's output over any byte stream, delivered in pieces of every
// size: it hands over exactly the messages that the wire rules find, each decoded from the
// fields at their offsets, and ends where the stream goes wrong, saying how, without reading
// past the header or the message at fault.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "chunked_input.h"
#include "client/inbound_reader.h"
#include "expected_messages.h"
#include "fuzz_check.h"

namespace {

using agent::fuzz::require;
using agent::test::Bytes;
using agent::test::u32At;
using agent::test::u64At;
using Type = agent::MessageType;

constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kPreambleSize = 144;
constexpr std::size_t kRecordSize = 308;

// A text field: its bytes up to the first zero, or all of them.
std::string textAt(const Bytes& payload, std::size_t offset, std::size_t size) {
    std::string text;
    for (std::size_t i = offset; i < offset + size && payload[i] != 0; ++i)
        text += static_cast<char>(payload[i]);
    return text;
}

// Whether a whole message of this type and payload breaks the rules of its type.
bool payloadMalformed(const agent::test::ReceivedMessage& message) {
    switch (static_cast<Type>(message.type)) {
        case Type::EncodedFrame:
            return message.payload.size() < kPreambleSize ||
                   u32At(message.payload, 8) != message.payload.size() - kPreambleSize;
        case Type::Telemetry:
        case Type::RenderTelemetry:
            return message.payload.size() < kRecordSize;
        default:
            return false;
    }
}

void checkRecord(const agent::TelemetryRecord& record, const Bytes& payload) {
    require(record.framesCaptured == u64At(payload, 16) && record.framesSent == u64At(payload, 24) &&
                record.framesDropped == u64At(payload, 32),
            "Telemetry counts from their offsets");
    require(record.width == u32At(payload, 40) && record.height == u32At(payload, 44) &&
                record.flags == u32At(payload, 48),
            "Telemetry size and flags from their offsets");
    require(record.encoderName == textAt(payload, 52, 64) && record.pipeline == textAt(payload, 116, 32) &&
                record.status == textAt(payload, 148, 160),
            "Telemetry texts up to their first zero, within their fields");
}

void checkMessage(const agent::client::InboundMessage& decoded, const agent::test::ReceivedMessage& sent) {
    using namespace agent::client;
    switch (static_cast<Type>(sent.type)) {
        case Type::Hello:
            require(std::holds_alternative<HelloMessage>(decoded), "Hello as Hello");
            return;
        case Type::EncodedFrame: {
            const auto* frame = std::get_if<EncodedFrame>(&decoded);
            require(frame != nullptr, "EncodedFrame as a frame");
            const Bytes& p = sent.payload;
            require(frame->value == sent.value, "the frame's header value");
            require(frame->preamble.width == u32At(p, 0) && frame->preamble.height == u32At(p, 4) &&
                        frame->preamble.dataLength == u32At(p, 8) && frame->preamble.flags == u32At(p, 12) &&
                        frame->preamble.frameNumber == u64At(p, 16) &&
                        frame->preamble.timestamp == u64At(p, 24),
                    "preamble fields from their offsets");
            require(frame->preamble.encoderName == textAt(p, 48, 64) &&
                        frame->preamble.pipeline == textAt(p, 112, 32),
                    "preamble texts up to their first zero, within their fields");
            require(frame->accessUnit == Bytes(p.begin() + kPreambleSize, p.end()),
                    "the access unit: every byte after the preamble");
            return;
        }
        case Type::Telemetry: {
            const auto* telemetry = std::get_if<TelemetryMessage>(&decoded);
            require(telemetry != nullptr && telemetry->value == sent.value, "Telemetry as Telemetry");
            checkRecord(telemetry->record, sent.payload);
            return;
        }
        case Type::RenderTelemetry: {
            const auto* telemetry = std::get_if<RenderTelemetryMessage>(&decoded);
            require(telemetry != nullptr && telemetry->value == sent.value,
                    "RenderTelemetry as RenderTelemetry");
            checkRecord(telemetry->record, sent.payload);
            return;
        }
        case Type::Status: {
            const auto* status = std::get_if<StatusMessage>(&decoded);
            require(status != nullptr && status->value == sent.value, "Status as Status");
            require(status->text == sent.text(), "the Status text: the whole payload");
            return;
        }
        default: {
            const auto* other = std::get_if<OtherMessage>(&decoded);
            require(other != nullptr && other->type == sent.type, "any other type skipped by its number");
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using agent::client::InboundOutcome;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const agent::fuzz::ExpectedReading expected = agent::fuzz::expectedReading(stream);

    agent::fuzz::ChunkedInput input(stream, data[0]);
    agent::client::InboundReader reader([&input](std::span<std::uint8_t> buffer) {
        return static_cast<std::size_t>(
            input.sgetn(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())));
    });

    std::size_t at = 0;  // where the next expected message begins
    for (const agent::test::ReceivedMessage& sent : expected.messages) {
        const agent::client::InboundReading reading = reader.next();
        at += kHeaderSize + sent.payload.size();
        if (payloadMalformed(sent)) {
            require(reading.outcome == InboundOutcome::kMalformed && !reading.detail.empty(),
                    "a payload that does not fit its type is a fault, said in words");
            require(input.consumed() == at, "nothing after the message at fault is read");
            require(reader.next().outcome == InboundOutcome::kMalformed, "a fault is final");
            return 0;
        }
        require(reading.outcome == InboundOutcome::kMessage, "every whole message is delivered");
        checkMessage(reading.message, sent);
    }

    const agent::client::InboundReading last = reader.next();
    if (expected.malformedHeader) {
        require(last.outcome == InboundOutcome::kMalformed && !last.detail.empty(),
                "a malformed header is a fault, said in words");
    } else if (at == stream.size()) {
        require(last.outcome == InboundOutcome::kEnded && last.detail.empty(),
                "the end between two messages is a plain end");
    } else {
        require(last.outcome == InboundOutcome::kCutShort && !last.detail.empty(),
                "an end inside a message says where");
    }
    require(input.consumed() == expected.bytesRead, "reading stops where the stream goes wrong");
    require(reader.next().outcome == last.outcome, "the end is final");
    return 0;
}
