// Once the preamble and the telemetry record have their text capacity, sending a frame (and its
// telemetry) of a steady stream must not reach the allocator: the access unit goes out from
// the encoder's buffer, not from a joined copy.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <streambuf>

#include "iteration_fixture.h"
#include "streaming/encode_side.h"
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

using FrameSendingAllocation = StreamingIterations;

// The stream is brought to its 29th frame the way a parent's would be, with texts longer than a
// string keeps in place: a hardware encoder of a long name on the GPU pipeline, and a status left
// by a failed conversion. Then frames go out from an access unit of 50,000 bytes.
TEST_F(FrameSendingAllocation, SteadyFramesAndTelemetryAllocateNothing) {
    rig.queueDesktop(30, 64, 48);
    rig.addHardwareEncoder(u"A hardware encoder with a long friendly name");
    rig.videoContext->bltResults = {platform::kFail};
    configure({1, 30, 1920, 4000, 1000, StreamFlags::UseGpuPipeline});
    const auto frames = ofType(iterateUntilSent(29), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 29u);
    ASSERT_EQ(preambleOf(frames.back()).encoderName,
              "mf-hw:A hardware encoder with a long friendly name-dxgi-surface");

    state->encode.buffers.accessUnit.assign(50'000, 0x41);  // what the encoder gave, as sendFrame takes it
    SentFrame frame;
    frame.width = 1920;
    frame.height = 1080;
    frame.pipeline = "dxgi-gpu-low-copy";
    CountingBuffer buffer;
    std::ostream out(&buffer);

    ASSERT_EQ(sendFrame(state->encode, state->shared, frame, out),
              EncodeOutcome::Sent);  // frame 30 gives both records their texts
    const long before = allocationCount();
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(sendFrame(state->encode, state->shared, frame, out),
                  EncodeOutcome::Sent);  // up to frame 60
    EXPECT_EQ(allocationCount() - before, 0);

    EXPECT_EQ(buffer.written(), 31 * (20 + 144 + 50'000) + 2 * (20 + 308));  // frames 30 to 60, two Telemetry
}

}  // namespace
}  // namespace agent::test
