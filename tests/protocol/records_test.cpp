// The payload records at their documented byte offsets, little-endian, with fixed text fields
// cut at their size less one.
#include <gtest/gtest.h>

#include <string>

#include "protocol/frame_preamble.h"
#include "protocol/render_payloads.h"
#include "protocol/stream_config.h"
#include "protocol/telemetry_record.h"
#include "support/test_messages.h"

namespace agent {
namespace {

using test::Bytes;
using test::u32At;
using test::u64At;

std::string textAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    return std::string(bytes.begin() + offset, bytes.begin() + offset + size);
}

float f32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::bit_cast<float>(u32At(bytes, offset));
}

FramePreamble samplePreamble() {
    FramePreamble p;
    p.width = 1920;
    p.height = 1080;
    p.dataLength = 0x01020304;
    p.flags = FrameFlags::KeyFrame | FrameFlags::DuplicationSource;
    p.frameNumber = 0x1122334455667788ull;
    p.timestamp = 0x0102030405060708ull;
    p.captureMs = 1.5f;
    p.encodeMs = 2.25f;
    p.captureFps = 59.5f;
    p.sendFps = -0.0f;
    p.encoderName = "mf-h264-software";
    p.pipeline = "dxgi-native-cpu-fallback";
    return p;
}

TEST(FramePreamble, FieldsSitAtTheirOffsetsAndRoundTrip) {
    const FramePreamble p = samplePreamble();
    const auto bytes = serialize(p);
    ASSERT_EQ(bytes.size(), 144u);
    EXPECT_EQ(u32At(bytes, 0), 1920u);
    EXPECT_EQ(u32At(bytes, 4), 1080u);
    EXPECT_EQ(bytes[8], 0x04);  // little-endian whatever the host
    EXPECT_EQ(bytes[11], 0x01);
    EXPECT_EQ(u32At(bytes, 12), 5u);
    EXPECT_EQ(u64At(bytes, 16), 0x1122334455667788ull);
    EXPECT_EQ(u64At(bytes, 24), 0x0102030405060708ull);
    EXPECT_EQ(f32At(bytes, 32), 1.5f);
    EXPECT_EQ(f32At(bytes, 36), 2.25f);
    EXPECT_EQ(f32At(bytes, 40), 59.5f);
    EXPECT_EQ(u32At(bytes, 44), 0x80000000u);
    EXPECT_EQ(textAt(bytes, 48, 64), std::string("mf-h264-software") + std::string(48, '\0'));
    EXPECT_EQ(textAt(bytes, 112, 32), std::string("dxgi-native-cpu-fallback") + std::string(8, '\0'));

    EXPECT_EQ(parseFramePreamble(bytes), p);
    EXPECT_FALSE(parseFramePreamble(std::span(bytes).first(143)));
}

TEST(TelemetryRecord, FieldsSitAtTheirOffsetsAndRoundTrip) {
    TelemetryRecord r;
    r.captureFps = 30.0f;
    r.sendFps = 29.5f;
    r.captureMs = 4.0f;
    r.encodeMs = 8.5f;
    r.framesCaptured = 0x0A0B0C0D0E0F1011ull;
    r.framesSent = 600;
    r.framesDropped = 3;
    r.width = 1366;
    r.height = 766;
    r.flags = FrameFlags::HardwareEncoder | FrameFlags::GdiSource;
    r.encoderName = "mf-hw:Some Encoder";
    r.pipeline = "gdi-native";
    r.status = "DXGI_ACCESS_LOST";

    const auto bytes = serialize(r);
    ASSERT_EQ(bytes.size(), 308u);
    EXPECT_EQ(f32At(bytes, 0), 30.0f);
    EXPECT_EQ(f32At(bytes, 4), 29.5f);
    EXPECT_EQ(f32At(bytes, 8), 4.0f);
    EXPECT_EQ(f32At(bytes, 12), 8.5f);
    EXPECT_EQ(bytes[16], 0x11);
    EXPECT_EQ(u64At(bytes, 16), 0x0A0B0C0D0E0F1011ull);
    EXPECT_EQ(u64At(bytes, 24), 600u);
    EXPECT_EQ(u64At(bytes, 32), 3u);
    EXPECT_EQ(u32At(bytes, 40), 1366u);
    EXPECT_EQ(u32At(bytes, 44), 766u);
    EXPECT_EQ(u32At(bytes, 48), 10u);
    EXPECT_EQ(textAt(bytes, 52, 18), "mf-hw:Some Encoder");
    EXPECT_EQ(bytes[52 + 18], 0);
    EXPECT_EQ(textAt(bytes, 116, 10), "gdi-native");
    EXPECT_EQ(textAt(bytes, 148, 16), "DXGI_ACCESS_LOST");
    EXPECT_EQ(bytes[148 + 16], 0);
    EXPECT_EQ(bytes[307], 0);

    EXPECT_EQ(parseTelemetryRecord(bytes), r);
    EXPECT_FALSE(parseTelemetryRecord(std::span(bytes).first(307)));
}

// Each text field keeps at most its size less one byte, the rest zero.
TEST(FixedTextFields, AreCutAtTheirSizeLessOne) {
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    for (const Case c : {Case{0, 0}, Case{31, 31}, Case{63, 63}, Case{64, 63}, Case{70, 63}, Case{200, 63}}) {
        SCOPED_TRACE(c.length);
        std::string name;
        for (std::size_t i = 0; i < c.length; ++i) name.push_back(static_cast<char>('a' + i % 26));
        FramePreamble p;
        p.encoderName = name;
        p.pipeline = name;
        const auto bytes = serialize(p);
        EXPECT_EQ(textAt(bytes, 48, 64), name.substr(0, c.kept) + std::string(64 - c.kept, '\0'));
        const std::size_t pipelineKept = std::min<std::size_t>(c.length, 31);
        EXPECT_EQ(textAt(bytes, 112, 32),
                  name.substr(0, pipelineKept) + std::string(32 - pipelineKept, '\0'));
    }
}

TEST(FixedTextFields, StatusKeeps159BytesAndTheCutIsAtAByteCount) {
    TelemetryRecord r;
    r.status = std::string(158, 'x') + "\xC3\xA9";  // the cut falls inside a two-byte character
    const auto bytes = serialize(r);
    EXPECT_EQ(textAt(bytes, 148, 160), std::string(158, 'x') + "\xC3" + '\0');
}

TEST(StreamConfig, TakesTheFirst24BytesLittleEndian) {
    Bytes payload = {0x04, 0x03, 0x02, 0x01};
    for (std::uint8_t b = 5; b <= 30; ++b) payload.push_back(b);  // 30 bytes in all
    const auto config = parseStreamConfig(payload);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->monitor, 0x01020304u);
    EXPECT_EQ(config->fps, 0x08070605u);
    EXPECT_EQ(config->flags, 0x18171615u);
    EXPECT_EQ(parseStreamConfig(std::span(payload).first(24)), config);
    EXPECT_FALSE(parseStreamConfig(std::span(payload).first(23)));
}

TEST(StreamConfig, DefaultsAreThoseBeforeAnyConfigure) {
    const StreamConfig config;
    EXPECT_EQ(config, (StreamConfig{1, 60, 1920, 12000, 750, 0}));
}

TEST(RenderPayloads, AttachWindowReadsItsFieldsAndSkipsTheReservedOne) {
    Bytes payload(24, 0);
    payload[0] = 0x78;
    payload[7] = 0x12;  // a 64-bit handle
    payload[8] = 0x80;
    payload[9] = 0x02;  // width 640
    payload[12] = 0x68;
    payload[13] = 0x01;  // height 360
    payload[16] = 0xFF;  // reserved
    payload[20] = 2;
    EXPECT_EQ(parseAttachWindowPayload(payload), (AttachWindowPayload{0x1200000000000078ull, 640, 360, 2}));
    EXPECT_FALSE(parseAttachWindowPayload(std::span(payload).first(23)));
}

TEST(RenderPayloads, AccessUnitMustFitInItsPayload) {
    struct Case {
        std::size_t payloadSize;
        std::uint32_t dataLength;
        bool accepted;
    };
    for (const Case c :
         {Case{31, 0, false}, Case{32, 0, true}, Case{100, 68, true}, Case{100, 60, true},
          Case{100, 69, false}, Case{100, 0xFFFFFFFFu, false}, Case{100, 0xFFFFFFE0u, false}}) {
        SCOPED_TRACE(testing::Message() << c.payloadSize << " bytes, dataLength " << c.dataLength);
        Bytes payload(c.payloadSize, 0);
        if (payload.size() >= 12) {
            payload[0] = 16;
            payload[4] = 9;
            for (int i = 0; i < 4; ++i) payload[8 + i] = static_cast<std::uint8_t>(c.dataLength >> (8 * i));
        }
        const auto header = parseAccessUnitHeader(payload);
        ASSERT_EQ(header.has_value(), c.accepted);
        if (header) {
            EXPECT_EQ(*header, (AccessUnitHeader{16, 9, c.dataLength}));
        }
    }
}

TEST(RenderPayloads, ScaleModeNeedsFourBytes) {
    EXPECT_EQ(parseScaleMode(Bytes{2, 0, 0, 0, 9}), 2u);
    EXPECT_FALSE(parseScaleMode(Bytes{2, 0, 0}));
}

}  // namespace
}  // namespace agent
