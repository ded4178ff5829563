// What the encode stage of streaming mode owns, and the steps that run on it: the memory
// pipelines' encoding, the sending of every encoded frame and the encoder's fallbacks there.
//
// Thread rule: the encode stage uses an EncodeSide while a picture is in flight, handed only it
// and the shared state; the capture thread uses it only after EncodeStage::drain() has returned
// and until its next handOver() (the GPU pipeline, the capture reopen). The hand-over orders
// the two, so nothing here is locked.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usable_cores.h"
#include "protocol/frame_preamble.h"
#include "protocol/telemetry_record.h"
#include "streaming/encode_stage.h"
#include "streaming/shared_state.h"
#include "streaming/stream_encoder.h"

namespace agent {

// Storage of the encode stage that one frame fills and the next overwrites; it keeps its
// capacity from frame to frame, so a steady stream reaches the allocator only when a size grows.
struct EncodeBuffers {
    std::string error;  // the components' error text of the running encode step
    std::vector<std::uint8_t> accessUnit;
    FramePreamble preamble;
    TelemetryRecord telemetry;
};

// The worker threads the memory encoder is opened with. An encoding that takes most of the frame
// interval holds the frame rate, as it does on cores shared with other work; so where the process
// may use two cores or more, once the smoothed encode time has stayed above kBusyShare of the
// interval for kBusyPictures pictures in a row, the encoder is asked for two threads; once two
// have kept it under kIdleShare of the interval for kIdlePictures in a row, for its own choice
// again. Each change opens the encoder anew, which starts its stream with a key frame, so the
// streaks are long.
class EncoderThreads {
  public:
    static constexpr double kBusyShare = 0.8;
    static constexpr double kIdleShare = 0.4;
    static constexpr std::uint32_t kBusyPictures = 60;
    static constexpr std::uint32_t kIdlePictures = 300;
    static constexpr std::uint32_t kWhileBusy = 2;

    explicit EncoderThreads(int usableCores) : usableCores_(usableCores) {}

    // After a picture encoded: `encodeMsAvg` the smoothed encode time, at `fps`.
    void observe(double encodeMsAvg, std::uint32_t fps);
    // What the next opening asks for: 0 (the encoder's own choice) or kWhileBusy.
    std::uint32_t wanted() const { return wanted_; }

  private:
    int usableCores_;
    std::uint32_t wanted_ = 0;
    std::uint32_t streak_ = 0;  // pictures in a row past the threshold of the present count
};

struct EncodeSide {
    explicit EncodeSide(platform::Media& media, int usableCores = platform::usableCores())
        : encoder(media), threads(usableCores) {}

    StreamEncoder encoder;
    EncoderThreads threads;
    std::string pipelineLabel;        // the pipeline of the last frame sent
    std::uint32_t failureStreak = 0;  // consecutive conversion or encoding failures, all pipelines
    double encodeMsAvg = 0;
    std::uint64_t framesSent = 0;
    std::uint64_t framesDropped = 0;
    // The text of the last Status the parent was sent since the last frame sent; none before
    // the first Status and after every frame sent.
    std::optional<std::string> toldSinceLastFrame;
    EncodeBuffers buffers;
};

// How often the parent hears one reason.
enum class StatusRepeat {
    // Frames cannot come for this reason: told once, and again only after a frame was sent in
    // between or another reason was told, so a reason that stays does not flood the parent.
    OncePerReason,
    // An attempt that is made again with each picture failed: every failure is told.
    EveryTime,
};

// Every Status of the running mode goes through here. The status text becomes `reason`, and
// the parent is sent a Status with it, as `repeat` says, whose value is the number of frames
// sent so far. By whoever holds the encode side, so the Status stands in frame order.
void tellParent(EncodeSide& encode, SharedState& shared, std::string_view reason, StatusRepeat repeat,
                std::ostream& out);

// What the preamble tells of one frame besides the counters and the encoder.
struct SentFrame {
    std::uint32_t width = 0;  // the encoded picture size
    std::uint32_t height = 0;
    std::uint64_t timestamp = 0;       // the encoder's sample time and the preamble's, 100-ns units
    bool keyFrame = false;             // the access unit holds a key frame
    bool fromDuplication = false;      // DuplicationSource, else GdiSource
    std::string_view pipeline;         // the capture path's label
    double captureMs = 0;              // the capture stage's smoothed time
    std::uint64_t framesCaptured = 0;  // the capture stage's count when it captured this frame
};

// Sending one encoded frame to the parent: the EncodedFrame with its preamble, and after every
// 30th frame a Telemetry with the counters and the status.
//
// Sends encode.buffers.accessUnit. An empty one (the encoder kept the picture for later) is
// counted as dropped and sends nothing. Otherwise the frame is counted as sent and written. The
// preamble and the telemetry record are filled in place, so a steady stream allocates nothing
// here.
EncodeOutcome sendFrame(EncodeSide& encode, const SharedState& shared, const SentFrame& frame,
                        std::ostream& out);

// The encode stage of the memory pipelines, the function the state's EncodeStage runs. Opens
// the encoder when it does not fit the picture, encodes the picture and sends what came out.
// An encoder that cannot be opened is reported to the parent at once in a Status message and
// tried again on the next picture, after a 20 ms sleep. A failed encode drops the frame; a
// hardware encoder that failed the third time in a row is replaced by the software encoder,
// which restarts the stream with a key frame.
EncodeOutcome encodeMemoryPicture(EncodeSide& encode, SharedState& shared, Picture& picture,
                                  std::ostream& out);

// Consecutive failures after which a pipeline gives up its GPU path or its hardware encoder.
inline constexpr std::uint32_t kFailuresBeforeFallback = 3;

}  // namespace agent
