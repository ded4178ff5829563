#include "render/render_mode.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/absent_drawing.h"
#include "fakes/absent_windowing.h"
#include "fakes/fake_platform.h"
#include "fakes/stepping_clock.h"
#include "platform/platform.h"
#include "support/pipe.h"
#include "support/test_messages.h"

namespace agent {
namespace {

namespace pf = agent::platform;
using namespace std::chrono_literals;
using test::Bytes;
using test::message;

Bytes attachPayload(pf::WindowHandle parent, std::uint32_t width, std::uint32_t height,
                    std::uint32_t scaleMode) {
    Bytes payload(24, 0);
    const auto handle = static_cast<std::uint64_t>(parent);
    for (int i = 0; i < 8; ++i) payload[i] = static_cast<std::uint8_t>(handle >> (8 * i));
    for (int i = 0; i < 4; ++i) {
        payload[8 + i] = static_cast<std::uint8_t>(width >> (8 * i));
        payload[12 + i] = static_cast<std::uint8_t>(height >> (8 * i));
        payload[20 + i] = static_cast<std::uint8_t>(scaleMode >> (8 * i));
    }
    payload[16] = 0xEE;  // the reserved field is not read
    return payload;
}

// An AccessUnit payload: the 32-byte header, then `data`; `dataLength` may claim otherwise.
Bytes accessUnitPayload(std::uint32_t width, std::uint32_t height, const Bytes& data,
                        std::uint32_t dataLength) {
    Bytes payload(32, 0xAB);
    for (int i = 0; i < 4; ++i) {
        payload[i] = static_cast<std::uint8_t>(width >> (8 * i));
        payload[4 + i] = static_cast<std::uint8_t>(height >> (8 * i));
        payload[8 + i] = static_cast<std::uint8_t>(dataLength >> (8 * i));
    }
    // GCC 12 at -O3 reports the move of the 32 header bytes into the grown vector's new storage
    // (inside libstdc++'s vector::insert) as out of their bounds or as a read of an empty region;
    // the move copies exactly those bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    payload.insert(payload.end(), data.begin(), data.end());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    return payload;
}

Bytes accessUnit(std::uint32_t width, std::uint32_t height, std::uint64_t value,
                 const Bytes& data = {0, 0, 1, 0x65}) {
    return message(MessageType::AccessUnit,
                   accessUnitPayload(width, height, data, std::uint32_t(data.size())), value);
}

Bytes scaleMode(std::uint32_t mode) {
    return message(MessageType::SetScaleMode, Bytes{std::uint8_t(mode), std::uint8_t(mode >> 8), 0, 0});
}

float f32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::bit_cast<float>(test::u32At(bytes, offset));
}

std::string textAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    std::string text;
    for (std::size_t i = offset; i < offset + size && bytes[i] != 0; ++i) text.push_back(char(bytes[i]));
    return text;
}

fakes::OutputStep frame(std::uint32_t width, std::uint32_t height) {
    fakes::OutputStep step;
    step.bytes.assign(std::size_t{width} * height * 3 / 2, 100);
    return step;
}

// Render mode in-process: input through a pipe, output collected, every platform part a double.
class RenderHarness : public fakes::FakePlatform {
  public:
    RenderHarness() {
        auto nv12 = std::make_shared<pf::MediaType>();
        nv12->setGuid(pf::Attribute::Subtype, pf::VideoFormat::Nv12);
        decoder()->availableOutputTypes = {nv12};
        parent = windowing.addForeignWindow(1000, 1000);
        drawing.history->retain = true;
    }

    std::shared_ptr<fakes::FakeTransform> decoder() {
        return media.transforms[pf::TransformClass::H264Decoder];
    }

    // Each of the next `count` accepted inputs yields one frame of this size.
    void framesFor(int count, std::uint32_t width, std::uint32_t height) {
        for (int i = 0; i < count; ++i) decoder()->producedByInput.push_back({frame(width, height)});
    }

    Bytes attach(pf::WindowHandle window, std::uint32_t width, std::uint32_t height, std::uint64_t value,
                 std::uint32_t mode = 0) {
        return message(MessageType::AttachWindow, attachPayload(window, width, height, mode), value);
    }

    // Runs render mode over `input`, which then ends; returns the exit code.
    int run(const Bytes& input) {
        test::Pipe pipe;
        std::thread writer([&] {
            pipe.write(input);
            pipe.closeWriteEnd();
        });
        std::ostringstream out;
        const int code = runRender(platform, pipe.in(), out, clock);
        writer.join();
        const std::string bytes = out.str();
        received = test::splitMessages(Bytes(bytes.begin(), bytes.end()));
        return code;
    }

    std::vector<test::ReceivedMessage> ofType(MessageType type) const {
        std::vector<test::ReceivedMessage> found;
        for (const auto& each : received.messages)
            if (each.type == static_cast<std::uint16_t>(type)) found.push_back(each);
        return found;
    }

    std::vector<std::string> statusTexts() const {
        std::vector<std::string> texts;
        for (const auto& status : ofType(MessageType::Status)) texts.push_back(status.text());
        return texts;
    }

    std::shared_ptr<fakes::FakeHwndRenderTarget> target() const {
        const auto factory = drawing.lastFactory();
        return factory == nullptr ? nullptr : factory->lastTarget();
    }

    pf::WindowHandle parent{};
    test::ReceivedStream received;
    fakes::SteppingClock clock;
};

class RenderModeTest : public ::testing::Test, public RenderHarness {};

TEST_F(RenderModeTest, GreetsAndEndsCleanlyAtTheEndOfInput) {
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(received.messages[0].type, 1);
    EXPECT_EQ(received.messages[0].value, 0u);
    EXPECT_TRUE(received.messages[0].payload.empty());
    EXPECT_EQ(received.trailingBytes, 0u);
    EXPECT_EQ(runtime.calls, (std::vector<std::string>{"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)",
                                                       "mfShutdown", "coUninitialize"}));
}

TEST_F(RenderModeTest, FailedStartupSendsOneStatusAndReturnsTwo) {
    runtime.mfStartupResult = pf::kFail;
    EXPECT_EQ(run(attach(parent, 64, 48, 5)), 2);
    ASSERT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(received.messages[0].type, 8);
    EXPECT_EQ(received.messages[0].value, 0u);
    EXPECT_EQ(received.messages[0].text(), "COM/Media Foundation startup failed");
    EXPECT_TRUE(windowing.created.empty());
}

TEST_F(RenderModeTest, AccessUnitBeforeAnyAttachIsIgnoredSilently) {
    framesFor(1, 64, 48);
    EXPECT_EQ(run(test::concat({accessUnit(64, 48, 3), message(MessageType::Stop)})), 0);
    EXPECT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(media.creations[pf::TransformClass::H264Decoder], 0);
}

TEST_F(RenderModeTest, AttachWindowActsFromTwentyFourBytes) {
    Bytes shortAttach = attachPayload(parent, 64, 48, 0);
    shortAttach.pop_back();
    run(test::concat({message(MessageType::AttachWindow, shortAttach, 1), accessUnit(64, 48, 2)}));
    EXPECT_TRUE(windowing.created.empty());
    EXPECT_EQ(media.creations[pf::TransformClass::H264Decoder], 0);

    framesFor(1, 64, 48);
    run(test::concat(
        {message(MessageType::AttachWindow, attachPayload(parent, 64, 48, 0), 1), accessUnit(64, 48, 2)}));
    ASSERT_EQ(windowing.created.size(), 1u);
    EXPECT_EQ(windowing.windows.at(windowing.created[0]).parent, parent);
    EXPECT_EQ(drawing.factoryTypes, std::vector<pf::FactoryType>{pf::FactoryType::MultiThreaded});
    ASSERT_EQ(decoder()->inputTypesSet.size(), 1u);
    EXPECT_EQ(decoder()->inputTypesSet[0].at(pf::Attribute::FrameSize),
              pf::AttributeValue(pf::packPair(64, 48)));
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->draws.size(), 1u);
    EXPECT_TRUE(statusTexts().empty());
}

TEST_F(RenderModeTest, AttachSizesTheRenderWindowToTheParentAtOnce) {
    run(attach(parent, 64, 48, 1));
    ASSERT_EQ(windowing.windowPositions.size(), 1u);
    EXPECT_EQ(windowing.windowPositions[0].width, 1000);
    EXPECT_EQ(windowing.windowPositions[0].height, 1000);
    std::vector<std::string> windowCalls;
    for (const auto& call : windowing.log)
        if (call != "registerClass") windowCalls.push_back(call);
    EXPECT_EQ(windowCalls, (std::vector<std::string>{"create", "enable", "setWindowPos", "destroy"}));
}

TEST_F(RenderModeTest, NonWindowHandleDestroysThePreviousWindowAndIsReported) {
    const pf::WindowHandle stranger{0x7777'0000};
    framesFor(1, 64, 48);
    run(test::concat({attach(parent, 64, 48, 1), attach(stranger, 64, 48, 42), accessUnit(64, 48, 43)}));

    ASSERT_EQ(windowing.created.size(), 1u);
    EXPECT_EQ(windowing.destroyed.front(), windowing.created[0]);
    const auto statuses = ofType(MessageType::Status);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].text(), "invalid parent HWND");
    EXPECT_EQ(statuses[0].value, 42u);
    EXPECT_TRUE(decoder()->inputs.empty());
    EXPECT_EQ(drawing.factories.size(), 1u);
}

TEST_F(RenderModeTest, SecondAttachMovesThePictureToTheNewWindow) {
    const pf::WindowHandle other = windowing.addForeignWindow(640, 480);
    framesFor(2, 64, 48);
    run(test::concat(
        {attach(parent, 64, 48, 1), accessUnit(64, 48, 2), attach(other, 64, 48, 3), accessUnit(64, 48, 4)}));

    ASSERT_EQ(windowing.created.size(), 2u);
    const std::vector<std::string> expected = {"create", "enable", "setWindowPos", "destroy", "create"};
    std::vector<std::string> windowCalls;
    for (const auto& call : windowing.log)
        if (call != "registerClass") windowCalls.push_back(call);
    windowCalls.resize(expected.size());
    EXPECT_EQ(windowCalls, expected);
    EXPECT_FALSE(windowing.isWindow(windowing.created[0]));
    EXPECT_EQ(windowing.windows.at(windowing.created[1]).parent, other);
    EXPECT_EQ(drawing.factories.size(), 2u);
    EXPECT_EQ(media.creations[pf::TransformClass::H264Decoder], 2);
}

TEST_F(RenderModeTest, AttachFailuresAreReportedWithTheMessagesValue) {
    struct Case {
        std::function<void(RenderHarness&)> arrange;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[](RenderHarness& h) { h.windowing.failCreate = true; }, "CreateWindowEx renderer failed"},
        {[](RenderHarness& h) { h.drawing.createFactoryResult = pf::kClassNotRegistered; },
         "D2D1CreateFactory failed"},
        {[](RenderHarness& h) { h.media.transforms.erase(pf::TransformClass::H264Decoder); },
         "Microsoft H264 decoder unavailable"},
        {[](RenderHarness& h) { h.decoder()->availableOutputTypes.clear(); },
         "decoder NV12 output unavailable"},
    };
    for (const Case& each : cases) {
        RenderHarness fresh;
        each.arrange(fresh);
        if (fresh.decoder() != nullptr) fresh.framesFor(1, 64, 48);
        EXPECT_EQ(fresh.run(test::concat({fresh.attach(fresh.parent, 64, 48, 77), accessUnit(64, 48, 78)})),
                  0);
        const auto statuses = fresh.ofType(MessageType::Status);
        ASSERT_EQ(statuses.size(), 1u) << each.text;
        EXPECT_EQ(statuses[0].text(), each.text);
        EXPECT_EQ(statuses[0].value, 77u);
        EXPECT_TRUE(fresh.ofType(MessageType::RenderTelemetry).empty());
        if (fresh.decoder() != nullptr) {
            EXPECT_TRUE(fresh.decoder()->inputs.empty()) << each.text;
        }
    }
}

TEST_F(RenderModeTest, NewAnnouncedSizeReopensTheDecoderAndTelemetryReportsIt) {
    framesFor(30, 1280, 720);
    Bytes input = attach(parent, 1280, 720, 1);
    for (int i = 0; i < 30; ++i) input = test::concat({input, accessUnit(1281, 721, 100 + i)});
    run(input);

    EXPECT_EQ(media.creations[pf::TransformClass::H264Decoder], 2);
    ASSERT_EQ(decoder()->inputTypesSet.size(), 2u);
    EXPECT_EQ(decoder()->inputTypesSet[1].at(pf::Attribute::FrameSize),
              pf::AttributeValue(pf::packPair(1280, 720)));
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->draws.size(), 30u);
    ASSERT_EQ(target()->bitmapRequests.size(), 1u);
    EXPECT_EQ(target()->bitmapRequests[0].size.width, 1280u);
    EXPECT_EQ(target()->bitmapRequests[0].size.height, 720u);

    const auto telemetry = ofType(MessageType::RenderTelemetry);
    ASSERT_EQ(telemetry.size(), 1u);
    EXPECT_EQ(test::u32At(telemetry[0].payload, 40), 1281u);
    EXPECT_EQ(test::u32At(telemetry[0].payload, 44), 721u);
}

TEST_F(RenderModeTest, FailedReopenIsReportedAndAccessUnitsWaitForTheNextAttach) {
    framesFor(2, 64, 48);
    run(test::concat({attach(parent, 64, 48, 1), accessUnit(65535, 65535, 9), accessUnit(64, 48, 10),
                      attach(parent, 64, 48, 11), accessUnit(64, 48, 12)}));
    const auto statuses = ofType(MessageType::Status);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].text(), "decoder frame size unsupported");
    EXPECT_EQ(statuses[0].value, 9u);
    ASSERT_EQ(decoder()->inputs.size(), 1u);
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->draws.size(), 1u);
}

TEST_F(RenderModeTest, AccessUnitDataMustFitItsPayload) {
    const Bytes data = {0, 0, 0, 1, 0x65, 0x11, 0x22};
    Bytes tooLong = accessUnitPayload(64, 48, data, std::uint32_t(data.size() + 1));
    Bytes exact = accessUnitPayload(64, 48, data, std::uint32_t(data.size()));
    Bytes withTail = exact;
    withTail.insert(withTail.end(), {9, 9, 9});
    Bytes huge = accessUnitPayload(64, 48, data, 0xFFFFFFFFu);
    framesFor(2, 64, 48);
    run(test::concat({attach(parent, 64, 48, 1), message(MessageType::AccessUnit, tooLong, 2),
                      message(MessageType::AccessUnit, huge, 3), message(MessageType::AccessUnit, exact, 4),
                      message(MessageType::AccessUnit, withTail, 5),
                      message(MessageType::AccessUnit, Bytes(31, 0), 6)}));

    ASSERT_EQ(decoder()->inputs.size(), 2u);
    EXPECT_EQ(decoder()->inputs[0].bytes, data);
    EXPECT_EQ(decoder()->inputs[1].bytes, data);
    EXPECT_TRUE(statusTexts().empty());
}

TEST_F(RenderModeTest, TelemetryFollowsEveryThirtiethFrameDrawn) {
    Bytes input = attach(parent, 64, 48, 1);
    // The first access unit yields nothing: frames drawn, not access units, are counted.
    decoder()->producedByInput.push_back({});
    framesFor(95, 64, 48);
    for (int i = 0; i <= 95; ++i) input = test::concat({input, accessUnit(64, 48, 1000 + i)});
    run(input);

    const auto telemetry = ofType(MessageType::RenderTelemetry);
    ASSERT_EQ(telemetry.size(), 3u);
    EXPECT_EQ(telemetry[0].value, 1030u);
    EXPECT_EQ(telemetry[1].value, 1060u);
    EXPECT_EQ(telemetry[2].value, 1090u);
    const auto& record = telemetry[0].payload;
    ASSERT_EQ(record.size(), 308u);
    EXPECT_EQ(f32At(record, 0), 0.0f);
    EXPECT_GT(f32At(record, 4), 0.0f);
    EXPECT_TRUE(std::isfinite(f32At(record, 4)));
    EXPECT_EQ(f32At(record, 8), 0.0f);
    EXPECT_GE(f32At(record, 12), 0.0f);
    for (std::size_t offset : {16u, 24u, 32u}) EXPECT_EQ(test::u64At(record, offset), 0u);
    EXPECT_EQ(test::u32At(record, 40), 64u);
    EXPECT_EQ(test::u32At(record, 44), 48u);
    EXPECT_EQ(test::u32At(record, 48), 0u);
    EXPECT_EQ(textAt(record, 52, 64), "mf-h264-decoder+d2d");
    EXPECT_EQ(textAt(record, 116, 32), "native-render");
    EXPECT_EQ(Bytes(record.begin() + 148, record.end()), Bytes(160, 0));
    EXPECT_EQ(received.messages.size(), 4u);
}

// Every clock reading moves the time on by one step, and decoding each access unit takes four
// readings more, so the times of decoding and drawing are known to the step.
TEST_F(RenderModeTest, TelemetryTimesDecodingAndDrawingAndRatesFramesSinceTheStart) {
    struct Case {
        std::chrono::nanoseconds step;
        float sendFps;
        float encodeMs;
    };
    // Start at 0; access unit k is noted at 6k - 5 steps and drawn at 6k, the 30th telemetry
    // read at 181. With no time passing the elapsed time counts as 1 ms.
    const std::vector<Case> cases = {{1ms, float(30 / 0.181), 5.0f}, {0ms, 30000.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step.count());
        RenderHarness h;
        h.clock.step = c.step;
        Bytes input = h.attach(h.parent, 64, 48, 1);
        for (int i = 0; i < 30; ++i) {
            fakes::OutputStep slow = frame(64, 48);
            slow.before = [&h] {
                for (int reading = 0; reading < 4; ++reading) h.clock.now();
            };
            h.decoder()->producedByInput.push_back({slow});
            input = test::concat({input, accessUnit(64, 48, 200 + i)});
        }
        h.run(input);

        const auto telemetry = h.ofType(MessageType::RenderTelemetry);
        ASSERT_EQ(telemetry.size(), 1u);
        EXPECT_FLOAT_EQ(f32At(telemetry[0].payload, 4), c.sendFps);
        EXPECT_FLOAT_EQ(f32At(telemetry[0].payload, 12), c.encodeMs);
        EXPECT_EQ(h.clock.readings, 1 + 30 * 6 + 1);
    }
}

TEST_F(RenderModeTest, ScaleModeNeedsFourBytesAndAppliesFromTheNextFrame) {
    framesFor(3, 64, 48);
    run(test::concat({attach(parent, 64, 48, 1), accessUnit(64, 48, 2),
                      message(MessageType::SetScaleMode, Bytes{2, 0, 0}), accessUnit(64, 48, 3), scaleMode(2),
                      accessUnit(64, 48, 4)}));
    ASSERT_NE(target(), nullptr);
    ASSERT_EQ(target()->draws.size(), 3u);
    EXPECT_EQ(target()->draws[0].interpolation, pf::InterpolationMode::Linear);
    EXPECT_EQ(target()->draws[1].interpolation, pf::InterpolationMode::Linear);
    EXPECT_EQ(target()->draws[2].interpolation, pf::InterpolationMode::NearestNeighbor);
    EXPECT_EQ(target()->draws[2].destination.left, (1000 - 64) / 2.0f);
}

TEST_F(RenderModeTest, AttachTakesItsOwnScaleMode) {
    framesFor(1, 64, 48);
    run(test::concat({scaleMode(2), attach(parent, 64, 48, 1, 7), accessUnit(64, 48, 2)}));
    ASSERT_NE(target(), nullptr);
    ASSERT_EQ(target()->draws.size(), 1u);
    EXPECT_EQ(target()->draws[0].destination.left, 0.0f);
    EXPECT_EQ(target()->draws[0].destination.right, 1000.0f);
}

TEST_F(RenderModeTest, DrawFailureWithATextIsReportedAndTheNextFrameTried) {
    // The decoder's outputs switch the render target's creation off for one frame.
    fakes::OutputStep failing = frame(64, 48);
    failing.before = [this] { drawing.lastFactory()->createTargetResult = pf::kFail; };
    fakes::OutputStep healing = frame(64, 48);
    healing.before = [this] { drawing.lastFactory()->createTargetResult = pf::kOk; };
    decoder()->producedByInput = {{failing}, {healing}};
    run(test::concat({attach(parent, 64, 48, 1), accessUnit(64, 48, 2), accessUnit(64, 48, 3)}));

    const auto statuses = ofType(MessageType::Status);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].text(), "CreateHwndRenderTarget failed");
    EXPECT_EQ(statuses[0].value, 2u);
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->draws.size(), 1u);
}

TEST_F(RenderModeTest, FrameWhoseTargetWasLostCountsAsDrawnWithoutAStatus) {
    framesFor(30, 64, 48);
    decoder()->producedByInput[1][0].before = [this] {
        target()->endDrawResults.push_back(pf::kD2dRecreateTarget);
    };
    Bytes input = attach(parent, 64, 48, 1);
    for (int i = 0; i < 30; ++i) input = test::concat({input, accessUnit(64, 48, 100 + i)});
    run(input);

    EXPECT_TRUE(statusTexts().empty());
    const auto telemetry = ofType(MessageType::RenderTelemetry);
    ASSERT_EQ(telemetry.size(), 1u);
    EXPECT_EQ(telemetry[0].value, 129u);
    EXPECT_EQ(drawing.lastFactory()->targets.size(), 2u);
}

TEST_F(RenderModeTest, EndOfInputInsideAPayloadEndsCleanly) {
    drawing.history->retain = false;
    framesFor(1, 64, 48);
    Bytes cut = accessUnit(64, 48, 9);
    cut.resize(cut.size() - 3);
    EXPECT_EQ(run(test::concat({attach(parent, 64, 48, 1), accessUnit(64, 48, 2), cut})), 0);

    EXPECT_EQ(decoder()->inputs.size(), 1u);
    ASSERT_GE(decoder()->messages.size(), 2u);
    EXPECT_EQ(decoder()->messages.back().first, pf::TransformMessage::NotifyEndStreaming);
    EXPECT_EQ(decoder()->messages[decoder()->messages.size() - 2].first,
              pf::TransformMessage::NotifyEndOfStream);
    EXPECT_EQ(windowing.destroyed, windowing.created);
    EXPECT_EQ(drawing.history->log,
              (std::vector<std::string>{"release bitmap", "release target", "release factory"}));
    EXPECT_EQ(runtime.calls.back(), "coUninitialize");
}

TEST_F(RenderModeTest, StopAndMalformedHeadersEndReading) {
    framesFor(2, 64, 48);
    test::HeaderFields version2;
    version2.version = 2;
    version2.type = static_cast<std::uint16_t>(MessageType::AccessUnit);
    EXPECT_EQ(run(test::concat({attach(parent, 64, 48, 1), message(MessageType::Stop, Bytes{1, 2}),
                                accessUnit(64, 48, 2)})),
              0);
    EXPECT_TRUE(decoder()->inputs.empty());

    EXPECT_EQ(
        run(test::concat({attach(parent, 64, 48, 1), test::headerBytes(version2), accessUnit(64, 48, 2)})),
        0);
    EXPECT_TRUE(decoder()->inputs.empty());
}

TEST_F(RenderModeTest, UnknownTypesAreSkipped) {
    framesFor(1, 64, 48);
    run(test::concat({message(100, Bytes(1000, 5)), attach(parent, 64, 48, 1),
                      message(MessageType::Configure, Bytes(24, 0)), accessUnit(64, 48, 2)}));
    EXPECT_EQ(decoder()->inputs.size(), 1u);
    EXPECT_TRUE(statusTexts().empty());
}

// A machine without a window system or Direct2D: no handle is a window, no factory is made.
TEST(RenderModeWithoutWindows, AnswersEveryAttachWithInvalidParent) {
    fakes::AbsentWindowing windowing;
    fakes::AbsentDrawing drawing;
    std::shared_ptr<pf::D2dFactory> factory;
    EXPECT_EQ(drawing.createFactory(pf::FactoryType::MultiThreaded, factory), pf::kClassNotRegistered);
    EXPECT_EQ(factory, nullptr);

    RenderHarness harness;
    pf::Platform absent{.runtime = harness.runtime,
                        .windowing = windowing,
                        .drawing = drawing,
                        .graphics = harness.graphics,
                        .desktop = harness.desktop,
                        .media = harness.media,
                        .timing = harness.timing};
    const Bytes input = harness.attach(pf::WindowHandle{0x400010}, 64, 48, 12);
    test::Pipe pipe;
    ASSERT_TRUE(pipe.write(input));
    pipe.closeWriteEnd();
    std::ostringstream out;
    EXPECT_EQ(runRender(absent, pipe.in(), out), 0);
    const std::string bytes = out.str();
    const auto received = test::splitMessages(Bytes(bytes.begin(), bytes.end()));
    ASSERT_EQ(received.messages.size(), 2u);
    EXPECT_EQ(received.messages[1].text(), "invalid parent HWND");
    EXPECT_EQ(received.messages[1].value, 12u);
}

}  // namespace
}  // namespace agent
