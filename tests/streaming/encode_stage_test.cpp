// The hand-over between the capture stage and the encode stage, threaded and in turn: order,
// depth one, what drain() guarantees, and the recycling of the pictures' buffers.
#include "streaming/encode_stage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_runtime.h"

namespace agent::test {
namespace {

// The runtime the stage's thread enters COM through; read once the thread has ended.
fakes::FakeRuntime runtime;

// Records every picture the stage encodes. The encode side's record is read by the test only
// after drain() or stop(), as the capture thread may use the encode side's state.
struct Recorder {
    std::vector<std::uint32_t> widths;
    std::vector<const std::uint8_t*> storage;
    std::vector<std::thread::id> threads;
    std::ostream* lastOut = nullptr;

    EncodeStage::Encode encode() {
        return [this](Picture& picture, std::ostream& out) {
            widths.push_back(picture.width);
            storage.push_back(picture.nv12.data());
            threads.push_back(std::this_thread::get_id());
            lastOut = &out;
            return picture.width % 2 == 0 ? EncodeOutcome::Sent : EncodeOutcome::NotSent;
        };
    }
};

Picture pictureOf(std::uint32_t width) {
    Picture picture;
    picture.width = width;
    picture.nv12.assign(64, static_cast<std::uint8_t>(width));
    return picture;
}

TEST(EncodeStage, InTurnEncodesOnTheCallersThreadAndTellsTheOutcome) {
    Recorder recorder;
    EncodeStage stage(recorder.encode());
    std::ostringstream out;
    Picture picture = pictureOf(2);
    EXPECT_EQ(stage.handOver(picture, out), EncodeOutcome::Sent);
    picture.width = 3;
    EXPECT_EQ(stage.handOver(picture, out), EncodeOutcome::NotSent);
    EXPECT_FALSE(stage.threaded());
    EXPECT_EQ(recorder.widths, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(recorder.threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
    EXPECT_EQ(recorder.lastOut, &out);
}

TEST(EncodeStage, ThreadedEncodesEveryPictureInOrderOnItsOwnThread) {
    Recorder recorder;
    EncodeStage stage(recorder.encode());
    ASSERT_TRUE(stage.runOnOwnThread(runtime));
    std::ostringstream out;
    Picture picture;
    for (std::uint32_t width = 1; width <= 200; ++width) {
        picture.width = width;
        picture.nv12.assign(64, static_cast<std::uint8_t>(width));
        EXPECT_EQ(stage.handOver(picture, out), std::nullopt);  // not known yet
    }
    stage.drain();
    ASSERT_EQ(recorder.widths.size(), 200u);
    for (std::uint32_t i = 0; i < 200; ++i) EXPECT_EQ(recorder.widths[i], i + 1);
    EXPECT_NE(recorder.threads.front(), std::this_thread::get_id());
    EXPECT_EQ(recorder.lastOut, &out);
}

// Two buffers serve any number of pictures: the capture side gets back the one encoded before.
TEST(EncodeStage, PicturesExchangeTheirBuffersInsteadOfAllocating) {
    Recorder recorder;
    EncodeStage stage(recorder.encode());
    ASSERT_TRUE(stage.runOnOwnThread(runtime));
    std::ostringstream out;
    Picture picture = pictureOf(2);
    for (int i = 0; i < 50; ++i) {
        picture.nv12.assign(64, 1);  // as the conversion refills it, within its capacity
        stage.handOver(picture, out);
    }
    stage.stop();
    ASSERT_EQ(recorder.storage.size(), 50u);
    for (std::size_t i = 2; i < recorder.storage.size(); ++i)
        EXPECT_EQ(recorder.storage[i], recorder.storage[i - 2]);
    EXPECT_NE(recorder.storage[0], recorder.storage[1]);
}

// A gate that the encode function waits at, to hold a picture in flight.
class Gate {
  public:
    void open() {
        {
            std::lock_guard hold(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return open_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// At most one picture is in flight: a hand-over waits for the picture before it, and drain()
// returns only once the last one is done, with all it did visible.
TEST(EncodeStage, OnePictureInFlightAndDrainWaitsForIt) {
    Gate gate;
    std::uint32_t encoded = 0;  // encode side
    EncodeStage stage([&](Picture&, std::ostream&) {
        gate.pass();
        ++encoded;
        return EncodeOutcome::Sent;
    });
    ASSERT_TRUE(stage.runOnOwnThread(runtime));
    std::ostringstream out;
    Picture first = pictureOf(2);
    stage.handOver(first, out);  // taken at once, held at the gate

    std::uint32_t encodedWhenSecondWasTaken = 0;
    std::thread capture([&] {
        Picture second = pictureOf(4);
        stage.handOver(second, out);  // waits for the first
        stage.drain();
        encodedWhenSecondWasTaken = encoded;
    });
    gate.open();
    capture.join();
    EXPECT_EQ(encodedWhenSecondWasTaken, 2u);
}

// encoding() is true while a picture is in the encode function and false once it is done; in
// turn nothing is ever in flight when the capture thread asks.
TEST(EncodeStage, EncodingTellsWhetherAPictureIsInFlightNow) {
    Gate gate;
    EncodeStage stage([&](Picture&, std::ostream&) {
        gate.pass();
        return EncodeOutcome::Sent;
    });
    std::ostringstream out;
    Picture picture = pictureOf(2);
    EXPECT_FALSE(stage.encoding());
    ASSERT_TRUE(stage.runOnOwnThread(runtime));
    EXPECT_FALSE(stage.encoding());
    stage.handOver(picture, out);  // held at the gate
    EXPECT_TRUE(stage.encoding());
    gate.open();
    stage.drain();
    EXPECT_FALSE(stage.encoding());
    stage.stop();
    stage.handOver(picture, out);  // in turn: encoded and done before it returns
    EXPECT_FALSE(stage.encoding());
}

TEST(EncodeStage, StopEndsTheThreadAndLaterPicturesAreEncodedInTurn) {
    Recorder recorder;
    EncodeStage stage(recorder.encode());
    ASSERT_TRUE(stage.runOnOwnThread(runtime));
    std::ostringstream out;
    Picture picture = pictureOf(2);
    stage.handOver(picture, out);
    stage.stop();
    EXPECT_FALSE(stage.threaded());
    EXPECT_EQ(stage.handOver(picture, out), EncodeOutcome::Sent);
    ASSERT_EQ(recorder.threads.size(), 2u);
    EXPECT_EQ(recorder.threads[1], std::this_thread::get_id());
}

// COM entered on the stage's thread for its whole life; a thread that cannot enter it is no
// use to the encoder, and the pictures are encoded in turn instead.
TEST(EncodeStage, ItsThreadEntersComForItsLifeOrTheStageStaysInTurn) {
    fakes::FakeRuntime com;
    Recorder recorder;
    {
        EncodeStage stage(recorder.encode());
        ASSERT_TRUE(stage.runOnOwnThread(com));
        stage.stop();
    }
    EXPECT_EQ(com.calls, (std::vector<std::string>{"coInitializeEx(0x0)", "coUninitialize"}));

    fakes::FakeRuntime refusing;
    refusing.coInitializeResult = platform::kRpcChangedMode;
    EncodeStage stage(recorder.encode());
    EXPECT_FALSE(stage.runOnOwnThread(refusing));
    EXPECT_FALSE(stage.threaded());
    EXPECT_EQ(refusing.calls, std::vector<std::string>{"coInitializeEx(0x0)"});
    std::ostringstream out;
    Picture picture = pictureOf(2);
    EXPECT_EQ(stage.handOver(picture, out), EncodeOutcome::Sent);
}

}  // namespace
}  // namespace agent::test
