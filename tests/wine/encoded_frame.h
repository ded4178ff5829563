// An EncodedFrame as the Wine tests read it: the preamble's fields at their offsets (not through
// the agent's protocol code) and the access unit after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/frame_preamble.h"
#include "support/test_messages.h"
#include "wine/wine_test.h"

namespace agent::test {

struct EncodedFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = 0;  // FrameFlags
    std::uint64_t frameNumber = 0;
    std::uint64_t timestamp = 0;
    std::string encoderName;
    std::string pipeline;
    Bytes accessUnit;

    bool keyFrame() const { return (flags & FrameFlags::KeyFrame) != 0; }
};

// A text field: the text up to its first zero.
inline std::string textAt(const Bytes& bytes, std::size_t offset, std::size_t size) {
    std::string text(bytes.begin() + offset, bytes.begin() + offset + size);
    return text.substr(0, text.find('\0'));
}

// Nothing when the message is no EncodedFrame or its lengths do not add up.
inline std::optional<EncodedFrame> encodedFrame(const ReceivedMessage& received) {
    if (received.type != static_cast<std::uint16_t>(MessageType::EncodedFrame)) return std::nullopt;
    const Bytes& payload = received.payload;
    if (payload.size() < kFramePreambleSize || payload.size() - kFramePreambleSize != u32At(payload, 8))
        return std::nullopt;
    EncodedFrame frame;
    frame.width = u32At(payload, 0);
    frame.height = u32At(payload, 4);
    frame.flags = u32At(payload, 12);
    frame.frameNumber = u64At(payload, 16);
    frame.timestamp = u64At(payload, 24);
    frame.encoderName = textAt(payload, 48, kEncoderNameFieldSize);
    frame.pipeline = textAt(payload, 112, kPipelineFieldSize);
    frame.accessUnit.assign(payload.begin() + kFramePreambleSize, payload.end());
    return frame;
}

// What the system-memory path with GDI capture and the Microsoft software encoder sends: a frame
// whose header value is its number, of the GDI source and no hardware encoder.
inline void expectSoftwareEncodedGdiFrame(const ReceivedMessage& received) {
    const auto frame = encodedFrame(received);
    ASSERT_TRUE(frame) << "not a whole EncodedFrame: " << describe(received);
    EXPECT_EQ(frame->frameNumber, received.value);
    EXPECT_EQ(frame->encoderName, "mf-h264-software");
    EXPECT_EQ(frame->pipeline, "gdi-native");
    EXPECT_EQ(frame->flags & ~std::uint32_t{FrameFlags::KeyFrame}, std::uint32_t{FrameFlags::GdiSource});
    EXPECT_FALSE(frame->accessUnit.empty());
}

}  // namespace agent::test
