#include "streaming/memory_pipeline.h"

#include <chrono>

#include "streaming/fallbacks.h"
#include "streaming/frame_timing.h"

namespace agent {

namespace {

// True when the capture buffers' picture holds the iteration's frame, converted. False when the
// iteration ends here: no source (the parent was told why when it went), no new image, a
// capture failure (told once they keep failing) or the loss of desktop duplication, handled
// where it happened.
bool captureMemoryPicture(StreamingState& state, const ConfigSnapshot& config,
                          platform::Clock::TimePoint iterationStart, std::ostream& out) {
    CaptureSide& capture = state.capture;
    CaptureBuffers& buffers = capture.buffers;
    if (capture.sources.active() == CaptureSource::None) {
        state.shared.clock.sleepFor(std::chrono::milliseconds(1));
        return false;
    }
    const CaptureResult captured = capture.sources.captureFrame(buffers.frame, captureTimeoutMs(config.fps),
                                                                config.pointer, buffers.error);
    const platform::Clock::TimePoint captureEnd = state.shared.clock.now();
    if (captured == CaptureResult::AccessLost) {
        // The picture in flight, captured before the loss, reports first: status texts keep
        // the order of their frames.
        state.stages.drain();
        loseDuplicationInMemory(state, config, out);
        return false;
    }
    if (captured != CaptureResult::Frame) {
        if (captured == CaptureResult::Failed) failCapture(state, out);
        state.shared.clock.sleepFor(std::chrono::milliseconds(1));
        return false;
    }
    countCapturedFrame(capture, iterationStart, captureEnd);

    Picture& picture = buffers.picture;
    // While the picture before this one is still being encoded, the encode stage keeps a core
    // busy that the conversion's second band would otherwise have; once it is done, that core
    // is free for the band.
    buffers.converter.setBusyThreads(state.stages.encoding() ? 1 : 0);
    const OutputSize size = buffers.converter.convert(buffers.frame, config.maxWidth, picture.nv12);
    capture.sources.releaseFrame();
    picture.width = size.width;
    picture.height = size.height;
    picture.config = config;
    picture.fromDuplication = capture.sources.active() == CaptureSource::Duplication;
    picture.pipeline = buffers.frame.pipeline;
    picture.captureMs = capture.captureMsAvg;
    picture.framesCaptured = capture.framesCaptured;
    return true;
}

// A Pause or Stop that arrived while the picture was captured or waited for the picture before
// it: it is not encoded, so that no more than the picture already in flight reaches the parent
// after it.
bool overtaken(const SharedState& shared) {
    return !shared.control.active.load() || shared.control.stopRequested.load();
}

}  // namespace

FrameOutcome runMemoryIteration(StreamingState& state, const ConfigSnapshot& config,
                                platform::Clock::TimePoint iterationStart, std::ostream& out) {
    if (!captureMemoryPicture(state, config, iterationStart, out)) return FrameOutcome::NotHandedOn;
    // The hand-over waits for the picture before this one anyway; Pause and Stop are checked
    // once that wait is over, so both engines let the same pictures through.
    state.stages.drain();
    if (overtaken(state.shared)) {
        ++state.encode.framesDropped;
        return FrameOutcome::NotHandedOn;
    }
    // The capture is paced after every picture handed to an encode stage of its own, since
    // whether that picture is sent is known only later; in turn, only after a picture sent.
    return state.stages.handOver(state.capture.buffers.picture, out) != EncodeOutcome::NotSent
               ? FrameOutcome::HandedOn
               : FrameOutcome::NotHandedOn;
}

}  // namespace agent
