// The two engines of streaming mode, the stages in turn on one thread and the encode stage on a
// thread of its own, as the parent sees them: the same frames, the same counters and the same
// status texts, with a slow encoder that holds each picture while the capture stage goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "iteration_fixture.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;
using Answer = StreamEncoderTransform::Answer;
namespace pf = agent::platform;

class Overtaking : public OnEachEngine<MessageType> {
  protected:
    // An encoder that takes `delay` of real time per picture; the parent sends `type` while
    // picture `input` is encoded.
    void sendWhileEncoding(std::size_t input, MessageType type, std::chrono::milliseconds delay) {
        rig.software->realDelay = delay;
        rig.software->whileEncoding = [this, input, type](std::size_t encoding) {
            if (encoding == input) send(type);
        };
    }
};

// The picture in the encoder when Pause or Stop arrives is still sent; the one the capture
// stage has ready by then is not encoded.
TEST_P(Overtaking, OnlyThePictureInTheEncoderFollowsPauseOrStop) {
    rig.queueDesktop(20, 64, 48);
    sendWhileEncoding(3, testCase(), 30ms);
    configure(kConfig);
    const auto frames = ofType(iterate(10), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(preambleOf(frames.back()).frameNumber, 4u);
    EXPECT_EQ(rig.software->received.size(), 4u) << "pictures that reached the encoder";
}

INSTANTIATE_TEST_SUITE_P(
    Engines, Overtaking,
    testing::Combine(bothEngines(), testing::Values(MessageType::Pause, MessageType::Stop)),
    engineThen<MessageType>([](MessageType type) { return type == MessageType::Pause ? "Pause" : "Stop"; }));

using BothEngines = OnEachEngine<>;

// A failed encode of the last picture from duplication, then the loss of duplication: the
// parent's status is the later of the two, the loss, whichever engine ran.
TEST_P(BothEngines, StatusTextsKeepTheOrderOfTheirFrames) {
    rig.queueDesktop(3, 64, 48);
    rig.graphics.duplication().queue(pf::kDxgiAccessLost);
    rig.software->script = {Answer::Unit, Answer::Unit, Answer::Refuse};
    rig.software->realDelay = 10ms;
    configure({1, 30, 1920, 4000, 1000, StreamFlags::AllowGdiFallback});
    const TelemetryRecord record = iterateUntilTelemetry();
    EXPECT_EQ(record.status, "DXGI_ACCESS_LOST");
    EXPECT_EQ(record.framesSent, 30u);
    EXPECT_EQ(record.framesDropped, 1u);
    EXPECT_EQ(record.pipeline, "gdi-native");
}

// A Configure that changes the picture size while a picture is in the encoder: every picture
// goes out at the size it was captured at, the old size ends with the first picture of the new
// one, which is a key frame. (The threaded engine has the next picture captured under the old
// configuration by then, and sends it at the old size too.)
TEST_P(BothEngines, ConfigureWhileAPictureIsEncodedKeepsEachPictureAtItsSize) {
    rig.queueDesktop(10, 640, 360);
    rig.software->realDelay = 10ms;
    rig.software->whileEncoding = [this](std::size_t input) {
        if (input == 2) send(configureMessage({1, 30, 320, 4000, 1000, 0}));
    };
    configure({1, 30, 1920, 4000, 1000, 0});
    const auto frames = ofType(iterate(8), MessageType::EncodedFrame);
    std::vector<std::uint32_t> widths;
    for (const auto& frame : frames) {
        const FramePreamble preamble = preambleOf(frame);
        if (widths.empty() || preamble.width != widths.back()) {
            EXPECT_TRUE((preamble.flags & FrameFlags::KeyFrame) != 0) << "frame " << preamble.frameNumber;
        }
        widths.push_back(preamble.width);
    }
    const auto old = static_cast<std::size_t>(std::count(widths.begin(), widths.end(), 640u));
    EXPECT_EQ(old, engine() == Engine::InTurn ? 3u : 4u);
    ASSERT_GT(widths.size(), old);
    EXPECT_EQ(std::count(widths.begin() + static_cast<std::ptrdiff_t>(old), widths.end(), 320u),
              static_cast<std::ptrdiff_t>(widths.size() - old));
}

INSTANTIATE_TEST_SUITE_P(Engines, BothEngines, bothEngines(), engineName);

}  // namespace
}  // namespace agent::test
