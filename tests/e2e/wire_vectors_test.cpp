// The byte vectors in tests/vectors that every client of the agent checks its message layouts
// against: whole messages made here by the agent's serializers and the client's builders around
// real access units of the agent, and a manifest (messages.json) of what each one holds. This
// test holds the files to those serializers and reads the inbound ones back through the client;
// the Node.js client's tests read the same files. MEDIA_AGENT_WRITE_VECTORS=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/inbound_messages.h"
#include "client/outbound_messages.h"

namespace agent::client {
namespace {

using Bytes = std::vector<std::uint8_t>;
const std::filesystem::path kVectors = MEDIA_AGENT_VECTORS_DIR;

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes wrap(std::uint16_t type, const Bytes& payload, std::uint64_t value) {
    MessageHeader header;
    header.type = type;
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
    header.value = value;
    Bytes bytes;
    const auto head = serialize(header);
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

template <std::size_t N>
Bytes join(const std::array<std::uint8_t, N>& record, const Bytes& tail = {}) {
    Bytes bytes(record.begin(), record.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// JSON members, each value already written as JSON.
class Json {
  public:
    Json& add(const std::string& key, const std::string& json) {
        members_ += (members_.empty() ? "" : ", ") + ("\"" + key + "\": ") + json;
        return *this;
    }
    Json& num(const std::string& key, double value) {
        std::ostringstream text;
        text.precision(17);
        text << value;
        return add(key, text.str());
    }
    Json& str(const std::string& key, const std::string& value) { return add(key, "\"" + value + "\""); }
    std::string text() const { return "{" + members_ + "}"; }

  private:
    std::string members_;
};

Json preambleJson(const FramePreamble& p) {
    return Json()
        .num("width", p.width)
        .num("height", p.height)
        .num("dataLength", p.dataLength)
        .num("flags", p.flags)
        .num("frameNumber", static_cast<double>(p.frameNumber))
        .num("timestamp", static_cast<double>(p.timestamp))
        .num("captureMs", p.captureMs)
        .num("encodeMs", p.encodeMs)
        .num("captureFps", p.captureFps)
        .num("sendFps", p.sendFps)
        .str("encoderName", p.encoderName)
        .str("pipeline", p.pipeline);
}

Json recordJson(const TelemetryRecord& r) {
    return Json()
        .num("captureFps", r.captureFps)
        .num("sendFps", r.sendFps)
        .num("captureMs", r.captureMs)
        .num("encodeMs", r.encodeMs)
        .num("framesCaptured", static_cast<double>(r.framesCaptured))
        .num("framesSent", static_cast<double>(r.framesSent))
        .num("framesDropped", static_cast<double>(r.framesDropped))
        .num("width", r.width)
        .num("height", r.height)
        .num("flags", r.flags)
        .str("encoderName", r.encoderName)
        .str("pipeline", r.pipeline)
        .str("status", r.status);
}

enum class Direction { Inbound, Outbound, Malformed };

struct Vector {
    std::string file;
    Direction direction;
    Bytes bytes;
    Json expected;        // what the message holds, for the manifest
    InboundMessage held;  // an inbound message as the client must decode it
};

FramePreamble framePreamble(std::uint32_t dataLength, std::uint32_t flags, std::uint64_t frame) {
    return {640,
            480,
            dataLength,
            flags,
            frame,
            (frame - 1) * 333333,
            4.75f,
            3.5f,
            45.25f,
            30.0f,
            "mf-h264-software",
            "dxgi-native-cpu-fallback"};
}

Vector frameVector(const std::string& file, const std::string& accessUnitFile, std::uint32_t flags,
                   std::uint64_t frame) {
    const Bytes accessUnit = readFile(kVectors / accessUnitFile);
    const FramePreamble preamble = framePreamble(static_cast<std::uint32_t>(accessUnit.size()), flags, frame);
    return {file, Direction::Inbound, wrap(6, join(serialize(preamble), accessUnit), frame),
            Json()
                .str("kind", "frame")
                .num("type", 6)
                .num("value", static_cast<double>(frame))
                .add("preamble", preambleJson(preamble).text())
                .str("accessUnitFile", accessUnitFile),
            EncodedFrame{frame, preamble, accessUnit}};
}

// Texts at the longest that their fields carry: 63, 31 and 159 bytes.
TelemetryRecord fullRecord() {
    return {29.5f,
            30.25f,
            0.5f,
            1.5f,
            9000000001ull,
            8999999000ull,
            1001,
            1920,
            1080,
            FrameFlags::HardwareEncoder | FrameFlags::GdiSource | FrameFlags::GpuPipeline,
            std::string(63, 'e'),
            std::string(31, 'p'),
            "status " + std::string(152, 's')};
}

Vector malformed(const std::string& file, Bytes bytes, const std::string& fault) {
    return {file, Direction::Malformed, std::move(bytes), Json().str("fault", fault), OtherMessage{}};
}

Vector outbound(const std::string& file, Bytes bytes, Json fields) {
    return {file, Direction::Outbound, std::move(bytes), std::move(fields), OtherMessage{}};
}

std::vector<Vector> vectors() {
    std::vector<Vector> all;
    all.push_back({"hello.bin", Direction::Inbound, wrap(1, {}, 0),
                   Json().str("kind", "hello").num("type", 1), HelloMessage{}});
    all.push_back(frameVector("encoded_frame_key.bin", "key_frame.h264",
                              FrameFlags::KeyFrame | FrameFlags::DuplicationSource, 1));
    all.push_back(
        frameVector("encoded_frame_delta.bin", "delta_frame.h264", FrameFlags::DuplicationSource, 3));
    const TelemetryRecord record = fullRecord();
    all.push_back({"telemetry.bin", Direction::Inbound, wrap(7, join(serialize(record)), 30),
                   Json()
                       .str("kind", "telemetry")
                       .num("type", 7)
                       .num("value", 30)
                       .add("record", recordJson(record).text()),
                   TelemetryMessage{30, record}});
    TelemetryRecord drawn{60.0f, 60.0f, 0.25f, 2.75f,         90,           90,       0,
                          1280,  720,   0,     "ffmpeg-h264", "x11-render", "drawing"};
    all.push_back({"render_telemetry.bin", Direction::Inbound, wrap(24, join(serialize(drawn)), 77),
                   Json()
                       .str("kind", "renderTelemetry")
                       .num("type", 24)
                       .num("value", 77)
                       .add("record", recordJson(drawn).text()),
                   RenderTelemetryMessage{77, drawn}});
    const std::string status = "capture: no desktop duplication, using GDI";
    all.push_back({"status.bin", Direction::Inbound, wrap(8, Bytes(status.begin(), status.end()), 12),
                   Json().str("kind", "status").num("type", 8).num("value", 12).str("text", status),
                   StatusMessage{12, status}});
    all.push_back({"unknown_type.bin", Direction::Inbound, wrap(77, {1, 2, 3}, 5),
                   Json().str("kind", "other").num("type", 77).num("value", 5).str("payloadHex", "010203"),
                   OtherMessage{77}});

    Bytes badMagic = wrap(1, {}, 0);
    badMagic[0] = 'X';
    all.push_back(malformed("bad_magic.bin", badMagic, "bad-magic"));
    Bytes badVersion = wrap(1, {}, 0);
    badVersion[4] = 2;
    all.push_back(malformed("bad_version.bin", badVersion, "bad-version"));
    Bytes oversize = wrap(6, {}, 0);
    oversize[8] = 1, oversize[9] = 0, oversize[10] = 0, oversize[11] = 4;  // 64 MiB + 1
    all.push_back(malformed("oversize_length.bin", oversize, "oversize-length"));
    all.push_back(malformed("short_preamble.bin", wrap(6, Bytes(100, 0), 1), "short-preamble"));
    all.push_back(malformed("data_length_mismatch.bin",
                            wrap(6, join(serialize(framePreamble(10, 5, 1)), Bytes(6, 0xAA)), 1),
                            "data-length-mismatch"));
    all.push_back(malformed("short_telemetry.bin", wrap(7, Bytes(307, 0), 30), "short-telemetry"));

    const StreamConfig config{2,    30,   1280,
                              4000, 1000, StreamFlags::DrawCursor | StreamFlags::AllowGdiFallback};
    all.push_back(
        outbound("configure.bin", configureMessage(config),
                 Json().num("type", 2).add("config", Json()
                                                         .num("monitor", config.monitor)
                                                         .num("fps", config.fps)
                                                         .num("maxWidth", config.maxWidth)
                                                         .num("bitrateKbps", config.bitrateKbps)
                                                         .num("keyFrameIntervalMs", config.keyFrameIntervalMs)
                                                         .num("flags", config.flags)
                                                         .text())));
    all.push_back(outbound("start.bin", emptyMessage(MessageType::Start), Json().num("type", 3)));
    all.push_back(outbound("pause.bin", emptyMessage(MessageType::Pause), Json().num("type", 4)));
    all.push_back(
        outbound("request_key_frame.bin", emptyMessage(MessageType::RequestKeyFrame), Json().num("type", 5)));
    all.push_back(outbound("stop.bin", emptyMessage(MessageType::Stop), Json().num("type", 9)));
    all.push_back(outbound("attach_window.bin", attachWindowMessage({0x1122334455667788ull, 1280, 720, 2}, 9),
                           Json()
                               .num("type", 20)
                               .num("value", 9)
                               .add("attach", Json()
                                                  .str("window", "0x1122334455667788")
                                                  .num("width", 1280)
                                                  .num("height", 720)
                                                  .num("scaleMode", 2)
                                                  .text())));
    all.push_back(outbound("access_unit.bin",
                           accessUnitMessage(640, 480, readFile(kVectors / "delta_frame.h264"), 42),
                           Json()
                               .num("type", 21)
                               .num("value", 42)
                               .num("width", 640)
                               .num("height", 480)
                               .str("accessUnitFile", "delta_frame.h264")));
    all.push_back(outbound("set_scale_mode.bin", scaleModeMessage(1), Json().num("type", 22).num("mode", 1)));
    return all;
}

std::string manifest(const std::vector<Vector>& all) {
    static const char* const kDirections[] = {"inbound", "outbound", "malformed"};
    std::string text = "{\"vectors\": [\n";
    for (std::size_t i = 0; i < all.size(); ++i) {
        Json entry;
        entry.str("file", all[i].file).str("direction", kDirections[static_cast<int>(all[i].direction)]);
        const std::string fields = all[i].expected.text();
        std::string line = entry.text();
        if (fields.size() > 2) line = line.substr(0, line.size() - 1) + ", " + fields.substr(1);
        text += "  " + line + (i + 1 < all.size() ? ",\n" : "\n");
    }
    return text + "]}\n";
}

TEST(WireVectors, FilesHoldTheSerializersBytes) {
    const auto all = vectors();
    if (std::getenv("MEDIA_AGENT_WRITE_VECTORS") != nullptr) {
        for (const auto& vector : all)
            std::ofstream(kVectors / vector.file, std::ios::binary)
                .write(reinterpret_cast<const char*>(vector.bytes.data()),
                       static_cast<std::streamsize>(vector.bytes.size()));
        std::ofstream(kVectors / "messages.json") << manifest(all);
    }
    for (const auto& vector : all) EXPECT_EQ(readFile(kVectors / vector.file), vector.bytes) << vector.file;
    const Bytes written = readFile(kVectors / "messages.json");
    EXPECT_EQ(std::string(written.begin(), written.end()), manifest(all));
}

TEST(WireVectors, ClientDecodesEachInboundFileAndRefusesEachMalformedOne) {
    for (const auto& vector : vectors()) {
        if (vector.direction == Direction::Outbound) continue;
        SCOPED_TRACE(vector.file);
        const Bytes bytes = readFile(kVectors / vector.file);
        ASSERT_GE(bytes.size(), kMessageHeaderSize);
        const MessageHeader header = parseMessageHeader(
            std::span<const std::uint8_t, kMessageHeaderSize>(bytes.data(), kMessageHeaderSize));
        const std::string headerWords = headerFault(header);
        if (vector.direction == Direction::Malformed && !headerWords.empty()) continue;
        ASSERT_EQ(headerWords, "");
        ASSERT_EQ(bytes.size(), kMessageHeaderSize + header.payloadLength);
        InboundMessage decoded;
        std::string fault;
        const bool ok =
            decodeInbound(header, Bytes(bytes.begin() + kMessageHeaderSize, bytes.end()), decoded, fault);
        if (vector.direction == Direction::Malformed) {
            EXPECT_FALSE(ok);
            EXPECT_NE(fault, "");
            continue;
        }
        ASSERT_TRUE(ok) << fault;
        ASSERT_EQ(decoded.index(), vector.held.index());
        if (const auto* frame = std::get_if<EncodedFrame>(&decoded)) {
            const auto& held = std::get<EncodedFrame>(vector.held);
            EXPECT_EQ(frame->value, held.value);
            EXPECT_EQ(frame->preamble, held.preamble);
            EXPECT_EQ(frame->accessUnit, held.accessUnit);
        } else if (const auto* telemetry = std::get_if<TelemetryMessage>(&decoded)) {
            EXPECT_EQ(telemetry->value, std::get<TelemetryMessage>(vector.held).value);
            EXPECT_EQ(telemetry->record, std::get<TelemetryMessage>(vector.held).record);
        } else if (const auto* drawn = std::get_if<RenderTelemetryMessage>(&decoded)) {
            EXPECT_EQ(drawn->value, std::get<RenderTelemetryMessage>(vector.held).value);
            EXPECT_EQ(drawn->record, std::get<RenderTelemetryMessage>(vector.held).record);
        } else if (const auto* status = std::get_if<StatusMessage>(&decoded)) {
            EXPECT_EQ(status->value, std::get<StatusMessage>(vector.held).value);
            EXPECT_EQ(status->text, std::get<StatusMessage>(vector.held).text);
        } else if (const auto* other = std::get_if<OtherMessage>(&decoded)) {
            EXPECT_EQ(other->type, std::get<OtherMessage>(vector.held).type);
        }
    }
}

}  // namespace
}  // namespace agent::client
