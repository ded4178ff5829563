// Checks the agent's output as a parent receives it, message by message, against what
// streaming mode promises: well-formed headers; EncodedFrame numbered 1, 2, 3, ... with the
// number in the header too, an even picture size, a payload of the preamble and exactly the
// announced access unit, which starts with a start code; Telemetry only right after each
// thirtieth frame, carrying its number. Every broken promise is kept as a line of text.
//
// Records are read here byte by byte from their offsets, not with the agent's protocol code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/test_messages.h"

namespace agent::fault {

struct FrameRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = 0;
    std::uint64_t frameNumber = 0;
    std::uint64_t timestamp = 0;
    std::string encoderName;
    std::string pipeline;
    std::span<const std::uint8_t> accessUnit;  // within the message it was read from
};

// The preamble of an EncodedFrame and its access unit; the payload is at least 144 bytes.
FrameRecord frameRecord(const test::ReceivedMessage& frame);
// The status text of a Telemetry record of 308 bytes, and its frame flags.
std::string telemetryStatus(const test::ReceivedMessage& telemetry);
std::uint32_t telemetryFlags(const test::ReceivedMessage& telemetry);

inline constexpr std::uint16_t kHelloType = 1;
inline constexpr std::uint16_t kEncodedFrameType = 6;
inline constexpr std::uint16_t kTelemetryType = 7;
inline constexpr std::uint16_t kStatusType = 8;

namespace FrameFlag {
inline constexpr std::uint32_t kKeyFrame = 1;
inline constexpr std::uint32_t kDuplicationSource = 4;
inline constexpr std::uint32_t kGdiSource = 8;
}  // namespace FrameFlag

class StreamAudit {
  public:
    void take(const test::ReceivedMessage& message);

    const std::vector<std::string>& problems() const { return problems_; }
    std::uint64_t frames() const { return frames_; }

  private:
    void takeFrame(const test::ReceivedMessage& message);
    void takeTelemetry(const test::ReceivedMessage& message);
    void problem(std::string text);

    bool helloSeen_ = false;
    std::uint64_t frames_ = 0;
    bool telemetryDue_ = false;
    std::vector<std::string> problems_;
};

}  // namespace agent::fault
