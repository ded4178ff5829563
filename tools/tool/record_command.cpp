#include "tool/record_command.h"

#include <cerrno>
#include <fstream>
#include <thread>

#include "client/agent_client.h"
#include "tool/agent_run.h"
#include "tool/command_line.h"
#include "tool/error_log.h"
#include "tool/frame_snapshot.h"
#include "tool/interrupt_signal.h"
#include "tool/number_text.h"
#include "tool/output_file.h"
#include "tool/recording.h"
#include "tool/status_line.h"

namespace agent::tool {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPoll = 100ms;
constexpr auto kPlainStatusPeriod = 1s;

client::AgentCallbacks callbacksFor(Recording& recording) {
    client::AgentCallbacks callbacks;
    callbacks.encodedFrame = [&](const client::EncodedFrame& frame) { recording.add(frame, Clock::now()); };
    callbacks.telemetry = [&](const client::TelemetryMessage& telemetry) { recording.add(telemetry); };
    callbacks.status = [&](const client::StatusMessage& status) { recording.add(status); };
    return callbacks;
}

// Until the duration has passed, Ctrl-C, the agent failing or the stream file refusing bytes;
// the status line meanwhile.
void waitWhileRecording(const RecordOptions& options, client::AgentClient& agent, Recording& recording,
                        std::ostream& err) {
    StatusLine status(err, options.terminal, kPlainStatusPeriod, options.terminalWidth);
    const auto start = Clock::now();
    const auto limit = options.durationSeconds ? std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(*options.durationSeconds))
                                               : Clock::duration::max();
    for (;;) {
        const auto now = Clock::now();
        if (interrupted() || agent.failure() || recording.facts().writeFailed || now - start >= limit) break;
        status.show(recording.liveLine(now - start, now), now);
        std::this_thread::sleep_for(kPoll);
    }
    status.finish();
}

void printSummary(const RecordOptions& options, const RecordingFacts& facts, const std::string& picture,
                  const client::StopReport& stop, std::ostream& out) {
    out << "recorded " << facts.frames << " frames (" << facts.keyFrames << " key frames, " << facts.dropped
        << " dropped by the agent)\n";
    out << "  rate      " << fixedDecimals(facts.framesPerSecond(), 1) << " fps, "
        << fixedDecimals(facts.bitsPerSecond() / 1e6, 2) << " Mbit/s over " << fixedDecimals(facts.seconds, 2)
        << " s\n";
    out << "  size      " << facts.width << "x" << facts.height << "\n";
    out << "  encoder   " << (facts.encoder.empty() ? "none" : facts.encoder) << "\n";
    out << "  pipeline  " << (facts.pipeline.empty() ? "none" : facts.pipeline) << "\n";
    out << "  options   " << optionBitNames(options.config.flags) << "\n";
    out << "  status    " << (facts.status.empty() ? "none" : facts.status) << "\n";
    out << "  stream    " << options.outputPath << " (" << facts.bytesWritten << " bytes)\n";
    if (!picture.empty()) out << "  picture   " << picture << "\n";
    out << "  agent     " << stop.text() << "\n" << std::flush;
}

}  // namespace

int runRecord(const RecordOptions& options, std::ostream& out, std::ostream& err) {
    ErrorLog errors(err);
    std::string error;
    // Both files are tried before the agent starts, so no recording is made to be lost.
    if (!options.pngPath.empty() && !checkWritable(options.pngPath, error)) {
        errors.add(error);
        return errors.exitCode();
    }
    errno = 0;
    std::ofstream stream(options.outputPath, std::ios::binary | std::ios::trunc);
    if (!stream) {
        errors.add(writeError(options.outputPath, errno));
        return errors.exitCode();
    }
    Recording recording(stream);
    auto agent = client::AgentClient::launch(agentLaunch(options.agentPath), callbacksFor(recording), error);
    if (agent == nullptr) {
        errors.add(error);
        return errors.exitCode();
    }
    agent->configure(options.config);
    agent->start();
    waitWhileRecording(options, *agent, recording, err);
    // Every access unit that the agent sent before it ended is in the file once stop returns.
    const client::StopReport stop = stopAgent(*agent);
    stream.close();

    const RecordingFacts facts = recording.facts();
    std::string picture;
    if (!options.pngPath.empty()) {
        if (saveKeyFrameAsPng(recording.lastKeyFrame(), options.pngPath, error))
            picture = options.pngPath;
        else
            errors.add("no picture: " + error);
    }
    printSummary(options, facts, picture, stop, out);

    if (const auto failure = agent->failure()) errors.add(*failure);
    if (facts.writeFailed)
        errors.add("writing " + options.outputPath + " failed after " + std::to_string(facts.bytesWritten) +
                   " bytes: " + facts.writeError);
    else if (!stream)
        errors.add("writing " + options.outputPath + " failed when it was closed");
    if (facts.outOfOrder) errors.add("the agent's frame numbers did not follow each other");
    if (facts.frames == 0)
        errors.add("the agent sent no frames" +
                   (facts.status.empty() ? std::string() : "; its status: " + facts.status));
    if (!stoppedCleanly(stop)) errors.add("the agent did not stop cleanly: " + stop.text());
    return errors.exitCode();
}

}  // namespace agent::tool
