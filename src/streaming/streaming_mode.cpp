#include "streaming/streaming_mode.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/media_runtime_scope.h"
#include "platform/precise_clock.h"
#include "platform/usable_cores.h"
#include "protocol/control_reader.h"
#include "protocol/message_writer.h"
#include "streaming/fallbacks.h"
#include "streaming/frame_steps.h"

namespace agent {

namespace {

constexpr auto kPausedSleep = std::chrono::milliseconds(5);
constexpr auto kConsentToldAfter = std::chrono::milliseconds(500);

// Opening the capture sources anew for a configuration, as every Configure and every change of
// monitor asks. Capture thread; it waits for the picture in flight first, since it gives up the
// encoder too.
//
// The sources are opened with GDI allowed as the snapshot says. The converter and the encoder
// are given up, since a reopened source has a new device, and the next frame is forced to be a
// key frame; the GPU pipeline is armed again. A picture captured before, still in flight, is
// sent with the encoder it was meant for. Only when no source opened does the status change: to
// the reason of the last attempt, which the parent is told, since no frame can come until the
// next Configure, or, while duplication awaits consent, until an open finds it given; consent
// awaited is told only once it has been awaited for kConsentToldAfter, so that a session the
// platform restores without asking, slow as it may be on a busy machine, is not taken for a
// question to the user.
void reopenCapture(StreamingState& state, const ConfigSnapshot& config, std::ostream& out) {
    state.stages.drain();
    CaptureSide& capture = state.capture;
    std::string& error = capture.buffers.error;
    error.clear();
    const CaptureSource source = capture.sources.open(
        config.monitor, config.gdiFallback, error, {.pointer = config.pointer, .maxFrameRate = config.fps});
    capture.currentMonitor = config.monitor;
    capture.captureFailures = 0;

    state.encode.encoder.close();
    capture.converter.reset();
    state.shared.requestKeyFrame();
    capture.gpuDisabled = false;

    if (source != CaptureSource::AwaitingConsent) {
        capture.consentAwaitedSince.reset();
        if (source == CaptureSource::None) tellNoFrames(state, error, out);
        return;
    }
    const platform::Clock::TimePoint now = state.shared.clock.now();
    if (!capture.consentAwaitedSince) capture.consentAwaitedSince = now;
    if (now - *capture.consentAwaitedSince >= kConsentToldAfter) tellNoFrames(state, error, out);
}

// From Hello to the join of the reader. The state goes with the return: the encode stage's
// thread ends, the encoder lets go of its objects without any message (a frame still inside it
// is lost), then the converter, then the duplication source.
void runLoop(platform::Platform& platform, std::istream& in, std::ostream& out, platform::Clock& clock) {
    StreamingState state(platform.graphics, platform.desktop, platform.media, clock);
    // On one core the stages would only take turns, with a hand-over between them.
    if (platform::usableCores() > 1) state.stages.runOnOwnThread(platform.runtime);
    // The reader is the only one that raises stopRequested, and it does so on every way it
    // ends, so the loop below ends only once the reader has finished or is finishing and the
    // join never waits on input. A thread that cannot start ends the process.
    std::thread reader(runControlReader, std::ref(state.shared.control), std::ref(in));
    state.shared.startTime = clock.now();
    writeMessage(out, MessageType::Hello, 0, nullptr, 0);

    while (!state.shared.control.stopRequested.load()) runStreamingIteration(state, out);

    state.stages.stop();
    reader.join();
}

}  // namespace

ConfigSnapshot runConfigurationStep(StreamingState& state, std::ostream& out) {
    StreamConfig copy;
    ControlState& control = state.shared.control;
    {
        std::lock_guard lock(control.configLock);
        copy = control.config;
    }
    const ConfigSnapshot snapshot = deriveSnapshot(copy);
    const bool configured = control.configChanged.exchange(false);
    // A source awaiting consent is asked again on every iteration; the platform bounds each
    // asking to a few tens of milliseconds, so a Stop or Pause is heard meanwhile.
    if (configured || snapshot.monitor != state.capture.currentMonitor ||
        state.capture.sources.awaitingConsent()) {
        reopenCapture(state, snapshot, out);
        state.capture.pacing.restart();
    }
    return snapshot;
}

void runStreamingIteration(StreamingState& state, std::ostream& out) {
    if (!state.shared.control.active.load()) {
        state.capture.pacing.restart();
        state.shared.clock.sleepFor(kPausedSleep);
        return;
    }
    const ConfigSnapshot snapshot = runConfigurationStep(state, out);
    runFrameSteps(state, snapshot, out);
}

int runStreaming(platform::Platform& platform, std::istream& in, std::ostream& out) {
    platform::PreciseClock clock(platform.timing);
    return runStreaming(platform, in, out, clock);
}

int runStreaming(platform::Platform& platform, std::istream& in, std::ostream& out, platform::Clock& clock) {
    MediaRuntimeScope runtime(platform.runtime);
    if (!runtime.ok()) {
        writeStatus(out, 0, "COM/Media Foundation startup failed");
        return 2;
    }
    runLoop(platform, in, out, clock);
    return 0;
}

}  // namespace agent
