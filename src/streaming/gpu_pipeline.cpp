#include "streaming/gpu_pipeline.h"

#include <chrono>
#include <memory>
#include <string>

#include "convert/output_size.h"
#include "streaming/fallbacks.h"
#include "streaming/frame_timing.h"

namespace agent {

namespace {

using platform::millisecondsBetween;
using std::chrono::milliseconds;

// A capture that brought no image: nothing new yet, the access loss, or another failure,
// which is reported.
void handleCaptureFailure(StreamingState& state, const ConfigSnapshot& config, CaptureResult result,
                          std::ostream& out) {
    switch (result) {
        case CaptureResult::NoNewFrame:
            state.shared.clock.sleepFor(milliseconds(0));
            return;
        case CaptureResult::AccessLost:
            loseDuplicationOnGpu(state, config, out);
            return;
        case CaptureResult::Failed:
        case CaptureResult::Frame:
            state.shared.status.set(state.capture.buffers.error);
            failCapture(state, out);
            state.shared.clock.sleepFor(milliseconds(1));
            return;
    }
}

// Converter and encoder ready for this picture, each built anew only when it does not fit.
bool prepare(StreamingState& state, const ConfigSnapshot& config, std::uint32_t width, std::uint32_t height,
             const OutputSize& picture) {
    CaptureSide& capture = state.capture;
    std::string& error = capture.buffers.error;
    if (!capture.converter.prepare(capture.sources.device(), capture.sources.context(), width, height,
                                   picture.width, picture.height, error)) {
        failGpuConverterInit(state, error);
        return false;
    }
    StreamEncoder& encoder = state.encode.encoder;
    const EncoderSettings settings = encoderSettings(config, picture.width, picture.height);
    if (encoder.fits(settings, EncoderInput::Textures)) return true;
    if (encoder.openForTextures(settings, capture.sources.device(), error) !=
        TextureEncoderOpening::Hardware) {
        failGpuEncoderInit(state, error);
        return false;
    }
    state.shared.requestKeyFrame();
    return true;
}

// A failed conversion leaves a key-frame request for the next frame; a failed encode has used it.
bool convertAndEncode(StreamingState& state, const std::shared_ptr<platform::Texture2D>& desktop,
                      SentFrame& frame) {
    std::string& error = state.capture.buffers.error;
    std::shared_ptr<platform::Texture2D> nv12;
    if (!state.capture.converter.convert(desktop, nv12, error)) return false;
    const KeyFrameRequest request = state.shared.takeKeyFrameRequest();
    return state.encode.encoder.encodeTexture(nv12, request, static_cast<std::int64_t>(frame.timestamp),
                                              state.encode.buffers.accessUnit, frame.keyFrame, error);
}

// True when the encode side's access unit is encoded and goes to sending as `frame`. False when
// the iteration ends here: no new image, or a failure handled by its fallback. Both textures
// are let go before it returns.
bool runGpuSteps(StreamingState& state, const ConfigSnapshot& config,
                 platform::Clock::TimePoint iterationStart, SentFrame& frame, std::ostream& out) {
    CaptureSide& capture = state.capture;
    EncodeSide& encode = state.encode;
    std::shared_ptr<platform::Texture2D> desktop;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    encode.buffers.accessUnit.clear();
    frame.timestamp = frameTimestamp(encode.framesSent, config.fps);
    const CaptureResult acquired = capture.sources.acquireTexture(
        desktop, width, height, captureTimeoutMs(config.fps), capture.buffers.error);
    const platform::Clock::TimePoint captureEnd = state.shared.clock.now();
    if (acquired != CaptureResult::Frame) {
        handleCaptureFailure(state, config, acquired, out);
        return false;
    }
    countCapturedFrame(capture, iterationStart, captureEnd);
    const OutputSize picture = outputSize(width, height, config.maxWidth);
    frame.width = picture.width;
    frame.height = picture.height;
    frame.fromDuplication = true;
    frame.pipeline = kGpuPipelineLabel;
    frame.captureMs = capture.captureMsAvg;
    frame.framesCaptured = capture.framesCaptured;

    if (!prepare(state, config, width, height, picture)) return false;
    const platform::Clock::TimePoint encodeStart = state.shared.clock.now();
    if (!convertAndEncode(state, desktop, frame)) {
        failGpuPipeline(state, capture.buffers.error);
        return false;
    }
    encode.failureStreak = 0;
    smoothInto(encode.encodeMsAvg, millisecondsBetween(encodeStart, state.shared.clock.now()));
    return true;
}

}  // namespace

FrameOutcome runGpuIteration(StreamingState& state, const ConfigSnapshot& config,
                             platform::Clock::TimePoint iterationStart, std::ostream& out) {
    state.stages.drain();
    SentFrame frame;
    if (runGpuSteps(state, config, iterationStart, frame, out) &&
        sendFrame(state.encode, state.shared, frame, out) == EncodeOutcome::Sent)
        return FrameOutcome::HandedOn;
    return FrameOutcome::NotHandedOn;
}

}  // namespace agent
