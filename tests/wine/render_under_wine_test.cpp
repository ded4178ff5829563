// Render mode of each Windows build under Wine, drawing into a window of another process, as it
// does in the parent application. What this platform offers: a window of the helper process
// can be named by its handle, and a WS_CHILD window can be created inside it from the agent's
// process; every Direct2D call on that child succeeds, and where the Wine at hand puts the
// pixels on the X screen (wine_probe.exe finds out; Wine 8 does not) the picture is checked
// there too; the Microsoft H.264 decoder class
// works over GStreamer and gives NV12. With openh264 as GStreamer's decoder (the test set-up
// ranks it first) a picture is decoded while its access unit goes in. The first output call
// reports the stream change to a 16-aligned height; the decoder's drain selects NV12 again and
// takes the picture in its next pass, so every access unit, the first included, is drawn.
// (A caller that takes one output per input would see the first picture one unit late.)
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_messages.h"
#include "wine/h264_test_stream.h"
#include "wine/helper_window.h"
#include "wine/pictures.h"
#include "wine/wine_agent.h"
#include "wine/wine_offers.h"
#include "wine/wine_test.h"

namespace agent::test {
namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;
constexpr std::uint32_t kUnits = 45;  // one and a half telemetry periods
constexpr std::uint64_t kFramesPerTelemetry = 30;
constexpr std::uint64_t kAboveThirtyTwoBits = 0xA5A5A5A5'00000000;
constexpr char kRenderWindowClass[] = "CorvaneMediaRenderWindow";
// The picture of the on-screen test: one colour, unlike any quadrant of the helper's window.
constexpr Rgb kStreamColour = {200, 60, 200};
constexpr char kStreamColourSource[] = "color=c=0xC83CC8";
constexpr int kColourTolerance = 40;
constexpr auto kPictureWait = std::chrono::seconds(10);

void appendU32(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes attachWindow(std::uint64_t window, std::uint64_t value) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(window));
    appendU32(payload, static_cast<std::uint32_t>(window >> 32));
    appendU32(payload, kWidth);
    appendU32(payload, kHeight);
    appendU32(payload, 0);  // reserved
    appendU32(payload, 0);  // fit
    return message(MessageType::AttachWindow, payload, value);
}

Bytes accessUnits(const std::vector<Bytes>& units, std::uint64_t firstValue) {
    Bytes bytes;
    for (std::size_t i = 0; i < units.size(); ++i) {
        Bytes payload;
        appendU32(payload, kWidth);
        appendU32(payload, kHeight);
        appendU32(payload, static_cast<std::uint32_t>(units[i].size()));
        payload.resize(32, 0);
        payload.insert(payload.end(), units[i].begin(), units[i].end());
        const Bytes unit = message(MessageType::AccessUnit, payload, firstValue + i);
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return bytes;
}

// The value of the access unit whose picture is frame number `frame` of the mode, in a run of
// units valued from `firstValue` on, after `drawnBefore` frames of earlier runs. Every unit is
// drawn, so frame n of a run is the run's nth unit.
std::uint64_t valueOfUnitDrawing(std::uint64_t frame, std::uint64_t drawnBefore, std::uint64_t firstValue) {
    return firstValue + (frame - drawnBefore - 1);
}

// The 32-bit build takes the low 32 bits of a window handle; what lies above them must not
// matter to it, so its tests send garbage there. A 64-bit handle goes as it is.
std::uint64_t onTheWire(const WindowsBuild& build, std::uint64_t window) {
    return build.is32Bit ? window | kAboveThirtyTwoBits : window;
}

// A text field: the text, then zeros to the end of the field.
Bytes textField(const std::string& text, std::size_t size) {
    Bytes field(text.begin(), text.end());
    field.resize(size, 0);
    return field;
}

Bytes bytesAt(const Bytes& bytes, std::size_t offset, std::size_t size) {
    return Bytes(bytes.begin() + offset, bytes.begin() + offset + size);
}

// Render mode fills only its own fields of the record; the rest stays zero.
void expectRenderTelemetry(const ReceivedMessage& received, std::uint64_t value) {
    ASSERT_EQ(received.type, static_cast<std::uint16_t>(MessageType::RenderTelemetry)) << describe(received);
    EXPECT_EQ(received.value, value);
    const Bytes& record = received.payload;
    ASSERT_EQ(record.size(), 308u);
    EXPECT_EQ(floatAt(record, 0), 0.0f);               // captureFps
    EXPECT_GT(floatAt(record, 4), 0.0f);               // sendFps: frames drawn per second
    EXPECT_EQ(floatAt(record, 8), 0.0f);               // captureMs
    EXPECT_GE(floatAt(record, 12), 0.0f);              // encodeMs: decoding and drawing the unit
    EXPECT_EQ(bytesAt(record, 16, 24), Bytes(24, 0));  // frame counters
    EXPECT_EQ(u32At(record, 40), kWidth);
    EXPECT_EQ(u32At(record, 44), kHeight);
    EXPECT_EQ(u32At(record, 48), 0u);  // flags
    EXPECT_EQ(bytesAt(record, 52, 64), textField("mf-h264-decoder+d2d", 64));
    EXPECT_EQ(bytesAt(record, 116, 32), textField("native-render", 32));
    EXPECT_EQ(bytesAt(record, 148, 160), Bytes(160, 0));  // status
}

// The one render window inside the helper's window: disabled, shown, covering its client area.
void expectRenderWindowIn(HelperWindow& helper) {
    const std::vector<ChildWindow> children = helper.children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].className, kRenderWindowClass);
    EXPECT_EQ(children[0].width, helper.clientWidth());
    EXPECT_EQ(children[0].height, helper.clientHeight());
    EXPECT_FALSE(children[0].enabled);
    EXPECT_TRUE(children[0].visible);
}

void expectQuietEnd(WineAgent& agent) {
    ASSERT_TRUE(agent.send(message(MessageType::Stop)));
    expectExitCode(agent, 0);
    const ReceivedStream rest = agent.rest(kTimeout);
    EXPECT_TRUE(rest.messages.empty()) << describe(rest.messages.front());
    EXPECT_EQ(rest.trailingBytes, 0u);
}

class RenderUnderWine : public WineTest<WindowsBuild> {
  protected:
    void SetUp() override {
        WineTest::SetUp();
        if (!HasFatalFailure()) units_ = ffmpegAccessUnits(kWidth, kHeight, kUnits);
    }

    std::vector<Bytes> units_;
};

// The stream decodes and draws inside the helper's window; after the 30th frame drawn comes the
// telemetry, carrying the value of the access unit whose picture that frame was.
TEST_P(RenderUnderWine, DrawsAnFfmpegStreamIntoAWindowOfAnotherProcess) {
    HelperWindow helper(build());
    WineAgent agent(build(), {"--render"});
    EXPECT_EQ(agent.readBytes(kHello.size(), kTimeout), kHello);

    ASSERT_TRUE(agent.send(attachWindow(onTheWire(build(), helper.handle()), 7)));
    ASSERT_TRUE(agent.send(accessUnits(units_, 1000)));
    const auto telemetry = agent.next(kTimeout);
    ASSERT_TRUE(telemetry) << "no RenderTelemetry";
    expectRenderTelemetry(*telemetry, valueOfUnitDrawing(kFramesPerTelemetry, 0, 1000));
    expectRenderWindowIn(helper);

    expectQuietEnd(agent);
    EXPECT_TRUE(helper.children().empty()) << "the render window outlived render mode";
}

// A second attach destroys the first render window and makes one in the new parent; the decoder
// starts afresh, while the count of frames drawn goes on: the 60th and the 90th frame drawn
// both fall into the second run of access units.
TEST_P(RenderUnderWine, MovesToTheWindowOfASecondAttach) {
    HelperWindow first(build());
    HelperWindow second(build());
    WineAgent agent(build(), {"--render"});
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";

    ASSERT_TRUE(agent.send(attachWindow(onTheWire(build(), first.handle()), 1)));
    ASSERT_TRUE(agent.send(accessUnits(units_, 1000)));
    const auto inFirst = agent.next(kTimeout);
    ASSERT_TRUE(inFirst) << "no RenderTelemetry in the first window";
    expectRenderTelemetry(*inFirst, valueOfUnitDrawing(kFramesPerTelemetry, 0, 1000));

    ASSERT_TRUE(agent.send(attachWindow(onTheWire(build(), second.handle()), 2)));
    ASSERT_TRUE(agent.send(accessUnits(units_, 2000)));
    for (const std::uint64_t frame : {2 * kFramesPerTelemetry, 3 * kFramesPerTelemetry}) {
        const auto inSecond = agent.next(kTimeout);
        ASSERT_TRUE(inSecond) << "no RenderTelemetry for frame " << frame;
        expectRenderTelemetry(*inSecond, valueOfUnitDrawing(frame, kUnits, 2000));
    }
    EXPECT_TRUE(first.children().empty()) << "the first render window was not destroyed";
    expectRenderWindowIn(second);

    expectQuietEnd(agent);
}

// Whether the stream's colour covers the helper's client area on the X screen: its middle and
// a point near each corner.
bool streamColourCovers(const HelperWindow& helper) {
    const RgbPicture screen =
        grabScreen(helper.clientX(), helper.clientY(), helper.clientWidth(), helper.clientHeight());
    const int w = helper.clientWidth(), h = helper.clientHeight();
    const int points[5][2] = {
        {w / 2, h / 2}, {w / 8, h / 8}, {w * 7 / 8, h / 8}, {w / 8, h * 7 / 8}, {w * 7 / 8, h * 7 / 8}};
    for (const auto& point : points)
        if (!nearColour(screen.at(point[0], point[1]), kStreamColour, kColourTolerance)) return false;
    return true;
}

// The decoded picture is what the X screen shows inside the parent's window, where Direct2D
// drawn into another process's window reaches the screen on this Wine.
TEST_P(RenderUnderWine, ShowsThePictureInTheParentsWindowOnTheXScreen) {
    const Offer& direct2d = direct2dOnScreenOffer(build());
    if (!direct2d.offered) GTEST_SKIP() << "Direct2D does not reach the X screen here: " << direct2d.answer;
    const std::vector<Bytes> units = ffmpegAccessUnits(kWidth, kHeight, 15, kStreamColourSource);
    HelperWindow helper(build());
    WineAgent agent(build(), {"--render"});
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    ASSERT_TRUE(agent.send(attachWindow(onTheWire(build(), helper.handle()), 3)));
    ASSERT_TRUE(agent.send(accessUnits(units, 1)));

    const auto deadline = std::chrono::steady_clock::now() + kPictureWait;
    bool shown = streamColourCovers(helper);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shown = streamColourCovers(helper);
    }
    const RgbPicture middle = grabScreen(helper.clientX() + helper.clientWidth() / 2,
                                         helper.clientY() + helper.clientHeight() / 2, 1, 1);
    EXPECT_TRUE(shown) << "the parent's window shows " << ::testing::PrintToString(middle.at(0, 0))
                       << " in its middle, not the stream's " << ::testing::PrintToString(kStreamColour);
    expectQuietEnd(agent);
}

// Each attach to a handle that names no window is answered with a Status carrying the attach's
// value; the access units after it are not decoded, so nothing else comes.
TEST_P(RenderUnderWine, AnswersAnAttachToAHandleThatIsNoWindow) {
    WineAgent agent(build(), {"--render"});
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    const std::uint64_t noWindows[] = {0, 0x0BADF00D};
    for (std::size_t i = 0; i < std::size(noWindows); ++i) {
        ASSERT_TRUE(agent.send(attachWindow(noWindows[i], 40 + i)));
        const auto status = agent.next(kTimeout);
        ASSERT_TRUE(status) << "no answer to the attach of " << noWindows[i];
        EXPECT_EQ(status->type, static_cast<std::uint16_t>(MessageType::Status)) << describe(*status);
        EXPECT_EQ(status->value, 40 + i);
        EXPECT_EQ(status->text(), "invalid parent HWND");
    }
    ASSERT_TRUE(agent.send(accessUnits(units_, 1000)));
    expectQuietEnd(agent);
}

INSTANTIATE_TEST_SUITE_P(Wine, RenderUnderWine, ::testing::ValuesIn(windowsBuilds()), architectureName);

}  // namespace
}  // namespace agent::test
