// Key frames on every encoder: the requested ones and those of the interval, whatever the
// transform refuses of the codec properties, with every picture handed out once and in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>

#include "codec/encoder_fixture.h"

namespace agent::testing {
namespace {

using fakes::OutputStep;

const Bytes kHeader{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE};
constexpr std::int64_t kFrameTicks = pf::kTicksPerSecond / 30;

// A transform that holds its pictures as the system encoders that buffer do: each input comes
// out `delay` inputs later, and a drain gives out all it holds. A stream's first picture is a
// key frame; so is every `gop`-th after the last key frame, when the transform took the GOP
// size, and a picture whose forced key frame it took. Each output is one NAL unit, IDR or not,
// whose last byte is the number of the input frame (its sample time in frames).
class HoldingTransform {
  public:
    HoldingTransform(fakes::FakeTransform& transform, std::size_t delay)
        : transform_(transform), delay_(delay) {
        transform.onMessage = [this](pf::TransformMessage message) {
            if (message == pf::TransformMessage::NotifyStartOfStream) startStream();
            if (message == pf::TransformMessage::CommandDrain)
                while (!held_.empty()) release();
        };
        transform.onInput = [this](const fakes::InputRecord& input) { take(input); };
    }

  private:
    void startStream() {
        held_.clear();
        sinceKey_.reset();
        forcesSeen_ = forces();
        gop_.reset();
        if (const auto codecApi = transform_.codecApi) {
            const auto refusal = codecApi->results.find(pf::CodecProperty::MpvGopSize);
            for (const auto& [property, value] : codecApi->values)
                if (property == pf::CodecProperty::MpvGopSize &&
                    (refusal == codecApi->results.end() || pf::succeeded(refusal->second)))
                    gop_ = std::get<std::uint32_t>(value);
        }
    }

    // Forced key frames the transform took so far.
    std::size_t forces() const {
        if (!transform_.codecApi) return 0;
        const auto refusal = transform_.codecApi->results.find(pf::CodecProperty::VideoForceKeyFrame);
        if (refusal != transform_.codecApi->results.end() && pf::failed(refusal->second)) return 0;
        std::size_t count = 0;
        for (const auto& [property, value] : transform_.codecApi->values)
            if (property == pf::CodecProperty::VideoForceKeyFrame) ++count;
        return count;
    }

    void take(const fakes::InputRecord& input) {
        const std::size_t forced = forces();
        const bool key = !sinceKey_ || forced != forcesSeen_ || (gop_ && *sinceKey_ >= *gop_);
        forcesSeen_ = forced;
        sinceKey_ = key ? 1 : *sinceKey_ + 1;
        OutputStep step;
        step.bytes = {0,
                      0,
                      0,
                      1,
                      static_cast<std::uint8_t>(key ? 0x65 : 0x41),
                      static_cast<std::uint8_t>(input.time / kFrameTicks)};
        step.cleanPoint = key;
        held_.push_back(std::move(step));
        if (held_.size() > delay_) release();
    }

    void release() {
        transform_.outputs.push_back(std::move(held_.front()));
        held_.pop_front();
    }

    fakes::FakeTransform& transform_;
    const std::size_t delay_;
    std::deque<OutputStep> held_;
    std::optional<std::uint32_t> sinceKey_;  // pictures since the last key frame, this one included
    std::optional<std::uint32_t> gop_;
    std::size_t forcesSeen_ = 0;
};

// One picture as the parent sees it in an access unit.
struct Picture {
    int frame;
    bool key;
    bool headerInFront;  // the sequence header stands right before it
    bool operator==(const Picture&) const = default;
};

// Splits an access unit at its start codes into pictures; SPS and PPS mark the next picture.
std::vector<Picture> picturesOf(const Bytes& unit) {
    std::vector<Picture> pictures;
    bool header = false;
    for (std::size_t i = 0; i + 5 < unit.size() + 1; ++i) {
        if (!(unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 0 && unit[i + 3] == 1)) continue;
        const int type = unit[i + 4] & 0x1F;
        if (type == 7) header = true;
        if ((type == 5 || type == 1) && i + 5 < unit.size()) {
            pictures.push_back({unit[i + 5], type == 5, header});
            header = false;
        }
    }
    return pictures;
}

struct KeyFrameCase {
    const char* name;
    bool codecApi;  // the transform has ICodecAPI at all
    pf::HResult gopResult;
    pf::HResult forceResult;
    int requestAt;  // the frame whose encode call forces a key frame
    std::set<int> keyFrames;
    std::uint32_t streamRestarts;
};

void PrintTo(const KeyFrameCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyFrames : public EncoderTest, public ::testing::WithParamInterface<KeyFrameCase> {};

// 24 frames at 30 fps with a key frame every 200 ms (6 frames), from a transform that holds 3.
TEST_P(KeyFrames, ComeWhenDueAndEveryPictureComesOnceInOrder) {
    const KeyFrameCase& c = GetParam();
    constexpr int kFrames = 24;
    constexpr std::size_t kDelay = 3;
    const auto transform = software();
    transform->offerSequenceHeader(kHeader);
    if (!c.codecApi) transform->codecApi = nullptr;
    if (transform->codecApi) {
        transform->codecApi->results[pf::CodecProperty::MpvGopSize] = c.gopResult;
        transform->codecApi->results[pf::CodecProperty::VideoForceKeyFrame] = c.forceResult;
    }
    HoldingTransform model(*transform, kDelay);
    ASSERT_TRUE(encoder.open({640, 360, 30, 4000, 200}, EncoderChoice::SoftwareOnly, nullptr, error));

    std::vector<Picture> seen;
    Bytes unit;
    bool key = false;
    const Bytes nv12(640 * 360 * 3 / 2);
    for (int frame = 0; frame < kFrames; ++frame) {
        ASSERT_TRUE(
            encoder.encodeNv12(nv12, keyFrameIf(frame == c.requestAt), frame * kFrameTicks, unit, key, error))
            << frame;
        const auto pictures = picturesOf(unit);
        EXPECT_LE(pictures.size(), 2u) << "no burst at frame " << frame;
        EXPECT_EQ(key, std::ranges::any_of(pictures, &Picture::key)) << frame;
        seen.insert(seen.end(), pictures.begin(), pictures.end());
    }
    ASSERT_TRUE(encoder.drain(unit, key, error));
    const auto rest = picturesOf(unit);
    EXPECT_EQ(rest.size(), kDelay) << "the delay did not grow";
    seen.insert(seen.end(), rest.begin(), rest.end());

    std::vector<Picture> expected;
    for (int frame = 0; frame < kFrames; ++frame) {
        const bool isKey = c.keyFrames.contains(frame);
        expected.push_back({frame, isKey, isKey});
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(encoder.streamRestarts(), c.streamRestarts);
    EXPECT_EQ(encoder.name(), "mf-h264-software");
}

constexpr pf::HResult kOk = pf::kOk;
constexpr pf::HResult kRefused = pf::kNotImpl;

INSTANTIATE_TEST_SUITE_P(
    Encoders, KeyFrames,
    ::testing::Values(
        KeyFrameCase{"TakesBoth", true, kOk, kOk, 10, {0, 6, 10, 16, 22}, 0},
        KeyFrameCase{"RefusesTheGopSize", true, kRefused, kOk, 10, {0, 6, 10, 16, 22}, 0},
        KeyFrameCase{"RefusesBoth", true, kRefused, kRefused, 10, {0, 6, 10, 16, 22}, 4},
        KeyFrameCase{"HasNoCodecApi", false, kOk, kOk, 10, {0, 6, 10, 16, 22}, 4},
        // The stream's first key frame is still inside the transform when each of these comes.
        KeyFrameCase{
            "RefusesBothAskedWhileItsKeyFrameIsInside", true, kRefused, kRefused, 9, {0, 6, 12, 18}, 3},
        KeyFrameCase{"RefusesBothAskedRightAfterAKeyFrame", true, kRefused, kRefused, 7, {0, 6, 12, 18}, 3},
        KeyFrameCase{"RefusesBothAskedAtTheFirstFrame", true, kRefused, kRefused, 0, {0, 6, 12, 18}, 3}),
    [](const ::testing::TestParamInfo<KeyFrameCase>& info) { return std::string(info.param.name); });

// An encoder whose transform refuses every codec property and gives each picture out at once,
// after its first frame.
class RefusingEncoderTest : public EncoderTest {
  protected:
    void SetUp() override {
        software()->codecApi->result = pf::kNotImpl;
        ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
        ASSERT_TRUE(encode(KeyFrameRequest::None, 0));
    }

    bool encode(KeyFrameRequest request, std::int64_t time) {
        return encoder.encodeNv12(nv12, request, time, unit, key, error);
    }

    HoldingTransform model{*software(), 0};
    const Bytes nv12 = Bytes(640 * 360 * 3 / 2);
    Bytes unit;
    bool key = false;
};

// The new stream opens with the settings of the first: same size, rate, bit rate and interval.
TEST_F(RefusingEncoderTest, NewStreamForAKeyFrameKeepsTheSettings) {
    ASSERT_TRUE(encode(KeyFrameRequest::Forced, kFrameTicks));
    EXPECT_EQ(encoder.streamRestarts(), 1u);
    EXPECT_THAT(media.log.of("software"), ::testing::Contains("drain"));
    ASSERT_EQ(software()->outputTypesSet.size(), 2u);
    EXPECT_EQ(software()->outputTypesSet[1], software()->outputTypesSet[0]);
    EXPECT_EQ(software()->inputTypesSet[1], software()->inputTypesSet[0]);
    EXPECT_EQ(encoder.gopSize(), 30u);
    EXPECT_EQ(encoder.bitrate(), 4'000'000u);
}

TEST_F(RefusingEncoderTest, NewStreamThatCannotOpenFailsTheCallAndClosesTheEncoder) {
    software()->outputTypeResult = pf::kFail;
    EXPECT_FALSE(encode(KeyFrameRequest::Forced, kFrameTicks));
    EXPECT_EQ(error, "SetOutputType(H264) failed");
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_EQ(software()->inputs.size(), 1u);
}

// An asynchronous transform is drained until it says that the drain is complete.
TEST_F(EncoderTest, AsynchronousTransformIsDrainedUntilItSaysSo) {
    software()->makeAsync(0);
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    OutputStep held;
    held.bytes = {0, 0, 0, 1, 0x65, 1};
    held.cleanPoint = true;
    software()->heldUntilDrain.push_back(held);
    software()->eventGenerator->types = {pf::kMeTransformDrainComplete};
    software()->eventGenerator->queued = 1;
    Bytes unit;
    bool key = false;
    ASSERT_TRUE(encoder.drain(unit, key, error));
    EXPECT_EQ(unit, (Bytes{0, 0, 0, 1, 0x65, 1}));
    EXPECT_TRUE(key);
    EXPECT_EQ(software()->eventGenerator->handedOut, 1);
}

TEST_F(EncoderTest, DrainOnAClosedEncoderSaysSo) {
    Bytes unit{1};
    bool key = true;
    EXPECT_FALSE(encoder.drain(unit, key, error));
    EXPECT_EQ(error, "encoder closed");
    EXPECT_TRUE(unit.empty());
    EXPECT_FALSE(key);
}

}  // namespace
}  // namespace agent::testing
