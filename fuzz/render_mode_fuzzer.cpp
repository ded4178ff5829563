// Render mode over any input, with every platform part a double and a decoder whose answers the
// input scripts too. The input's last bytes choose the form: either the rest is the byte stream
// as it is, or it builds a stream of messages with the lengths and sizes where mistakes hide
// (AccessUnit data lengths one off the payload, lengths that wrap 32 bits, payloads near 32
// bytes, absurd picture sizes, attaches to windows that do not exist, malformed headers).
// Whatever arrives, render mode ends with 0 and writes only whole, well-formed messages.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chunked_input.h"
#include "fakes/fake_platform.h"
#include "fuzz_check.h"
#include "render/render_mode.h"
#include "scripted_decoder.h"
#include "support/test_messages.h"

namespace {

namespace pf = agent::platform;
using agent::MessageType;
using agent::fuzz::require;
using agent::test::Bytes;

constexpr std::size_t kMaxScript = 16;
constexpr int kMaxMessages = 48;
constexpr std::size_t kMaxData = 1024;
constexpr std::uint32_t kLargestPayload = 64u * 1024u * 1024u;

void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t pickSize(FuzzedDataProvider& provider) {
    static constexpr std::uint32_t kSizes[] = {0, 1, 2, 63, 64, 96, 1281, 16384, 16385, 0xFFFFFFFFu};
    if (provider.ConsumeBool()) return provider.ConsumeIntegral<std::uint32_t>();
    return provider.PickValueInArray(kSizes);
}

// A data length near the `available` bytes that follow the AccessUnit header, or one that only
// a 32-bit sum would take for small.
std::uint32_t pickDataLength(FuzzedDataProvider& provider, std::uint32_t available) {
    switch (provider.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return available - 1;
        case 1:
            return available + 1;
        case 2:
            return 0;
        case 3:
            return 0xFFFFFFFFu;
        case 4:
            return 0xFFFFFFE0u + (available < 32 ? available : 31);  // 32 + length wraps to a fit
        case 5:
            return provider.ConsumeIntegral<std::uint32_t>();
        default:
            return available;
    }
}

Bytes attachWindow(FuzzedDataProvider& provider, pf::WindowHandle parent) {
    Bytes payload(provider.ConsumeBool() ? 24 : provider.ConsumeIntegralInRange<std::size_t>(0, 40), 0);
    if (payload.size() < 24) return agent::test::message(MessageType::AttachWindow, payload, 1);
    const std::uint64_t handle = provider.ConsumeBool() ? static_cast<std::uint64_t>(parent)
                                                        : provider.ConsumeIntegral<std::uint64_t>();
    for (int i = 0; i < 8; ++i) payload[i] = static_cast<std::uint8_t>(handle >> (8 * i));
    putU32(payload, 8, pickSize(provider));
    putU32(payload, 12, pickSize(provider));
    putU32(payload, 20, provider.ConsumeIntegralInRange<std::uint32_t>(0, 3));
    return agent::test::message(MessageType::AttachWindow, payload,
                                provider.ConsumeIntegral<std::uint64_t>());
}

Bytes accessUnit(FuzzedDataProvider& provider, std::uint32_t& width, std::uint32_t& height) {
    if (provider.ConsumeIntegralInRange(0, 3) == 0) {
        width = pickSize(provider);
        height = pickSize(provider);
    }
    const Bytes data =
        provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegralInRange<std::size_t>(0, kMaxData));
    Bytes payload(32, 0);
    putU32(payload, 0, width);
    putU32(payload, 4, height);
    putU32(payload, 8, pickDataLength(provider, static_cast<std::uint32_t>(data.size())));
    payload.insert(payload.end(), data.begin(), data.end());
    if (provider.ConsumeIntegralInRange(0, 15) == 0)
        payload.resize(provider.ConsumeIntegralInRange<std::size_t>(0, payload.size()));
    return agent::test::message(MessageType::AccessUnit, payload, provider.ConsumeIntegral<std::uint64_t>());
}

// A header that ends reading: a wrong magic or version, a length above the largest, or the
// largest length with its payload cut short.
Bytes brokenHeader(FuzzedDataProvider& provider) {
    agent::test::HeaderFields fields;
    fields.type = static_cast<std::uint16_t>(MessageType::AccessUnit);
    switch (provider.ConsumeIntegralInRange(0, 3)) {
        case 0:
            fields.magic = "KVRB";
            break;
        case 1:
            fields.version = 2;
            break;
        case 2:
            fields.payloadLength = kLargestPayload + 1;
            break;
        default:
            fields.payloadLength = kLargestPayload;
            break;
    }
    return agent::test::headerBytes(fields);
}

Bytes buildStream(FuzzedDataProvider& provider, pf::WindowHandle parent) {
    Bytes stream;
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    for (int i = 0; i < kMaxMessages && provider.remaining_bytes() > 0; ++i) {
        Bytes message;
        switch (provider.ConsumeIntegralInRange(0, 9)) {
            case 0:
            case 1:
                message = attachWindow(provider, parent);
                break;
            case 2: {
                const Bytes mode = provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegralInRange(3, 5));
                message = agent::test::message(MessageType::SetScaleMode, mode);
                break;
            }
            case 3: {
                const auto type = provider.ConsumeIntegral<std::uint16_t>();
                const Bytes payload =
                    provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegral<std::uint8_t>());
                message = agent::test::message(type, payload);
                break;
            }
            case 4:
                message = agent::test::message(MessageType::Stop);
                break;
            case 5:
                message = brokenHeader(provider);
                break;
            default:
                message = accessUnit(provider, width, height);
                break;
        }
        stream.insert(stream.end(), message.begin(), message.end());
    }
    return stream;
}

// Hello first, then only Status with a text and RenderTelemetry records, nothing cut short.
void requireWellFormedOutput(const std::string& written) {
    const Bytes bytes(written.begin(), written.end());
    const agent::test::ReceivedStream received = agent::test::splitMessages(bytes);
    require(received.trailingBytes == 0, "only whole messages are written");
    require(
        !received.messages.empty() && received.messages[0].type == 1 && received.messages[0].payload.empty(),
        "Hello comes first");
    for (std::size_t i = 1; i < received.messages.size(); ++i) {
        const agent::test::ReceivedMessage& message = received.messages[i];
        require(message.magic == std::array<std::uint8_t, 4>{'K', 'V', 'R', 'A'} && message.version == 1,
                "every header is well formed");
        if (message.type == static_cast<std::uint16_t>(MessageType::Status)) {
            require(!message.payload.empty(), "a Status carries its text");
        } else {
            require(message.type == static_cast<std::uint16_t>(MessageType::RenderTelemetry) &&
                        message.payload.size() == 308,
                    "besides Status only RenderTelemetry records");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool built = provider.ConsumeBool();
    std::vector<std::uint8_t> script(provider.ConsumeIntegralInRange<std::size_t>(0, kMaxScript));
    for (std::uint8_t& action : script) action = provider.ConsumeIntegral<std::uint8_t>();

    agent::fakes::FakePlatform doubles;
    auto decoder = std::make_shared<agent::fuzz::ScriptedDecoder>(&doubles.media.log, std::move(script));
    auto nv12 = std::make_shared<pf::MediaType>();
    nv12->setGuid(pf::Attribute::Subtype, pf::VideoFormat::Nv12);
    decoder->availableOutputTypes = {nv12};
    doubles.media.transforms[pf::TransformClass::H264Decoder] = decoder;
    const pf::WindowHandle parent = doubles.windowing.addForeignWindow(640, 360);

    const Bytes stream =
        built ? buildStream(provider, parent) : provider.ConsumeRemainingBytes<std::uint8_t>();
    agent::fuzz::ChunkedInput input(stream, 0);
    std::istream in(&input);
    std::ostringstream out;
    require(agent::runRender(doubles.platform, in, out) == 0, "render mode ends with 0 whatever it reads");
    requireWellFormedOutput(out.str());
    return 0;
}
