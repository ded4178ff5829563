// Once the preamble and the telemetry record have their text capacity, sending a frame (and its
// telemetry) of a steady stream must not reach the allocator: the access unit goes out from
// the encoder's buffer, not from a joined copy.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <streambuf>

#include "streaming/frame_steps.h"
#include "streaming_rig.h"
#include "support/allocation_counter.h"

namespace agent::test {
namespace {

// Takes whatever is written into a fixed area and counts it; allocates nothing.
class CountingBuffer : public std::streambuf {
  public:
    CountingBuffer() { setp(area_.data(), area_.data() + area_.size()); }
    std::size_t written() const { return written_ + static_cast<std::size_t>(pptr() - pbase()); }

  protected:
    int_type overflow(int_type c) override {
        written_ += static_cast<std::size_t>(pptr() - pbase());
        setp(area_.data(), area_.data() + area_.size());
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

  private:
    std::array<char, 4096> area_{};
    std::size_t written_ = 0;
};

TEST(FrameSendingAllocation, SteadyFramesAndTelemetryAllocateNothing) {
    StreamingRig rig;
    auto state = makeState(rig);
    state->encoderLabel = "mf-hw:A hardware encoder with a long friendly name-dxgi-surface";
    state->pipelineLabel = "dxgi-native-cpu-fallback";
    state->statusText = "gpu-pipeline: H264 GPU ProcessInput failed; cpu fallback armed";
    state->encoding.accessUnit.assign(50'000, 0x41);
    SentFrame frame;
    frame.width = 1920;
    frame.height = 1080;
    frame.pipeline = "dxgi-native-cpu-fallback";
    CountingBuffer buffer;
    std::ostream out(&buffer);

    state->framesSent = 29;
    ASSERT_EQ(sendFrame(*state, frame, out), EncodeOutcome::Sent);  // frame 30 gives both records their texts
    const long before = allocationCount();
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(sendFrame(*state, frame, out), EncodeOutcome::Sent);  // up to frame 60
    EXPECT_EQ(allocationCount() - before, 0);
    EXPECT_EQ(state->framesSent, 60u);
    EXPECT_EQ(buffer.written(), 31 * (20 + 144 + 50'000) + 2 * (20 + 308));
}

}  // namespace
}  // namespace agent::test
