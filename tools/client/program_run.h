// A program run to its end, given its whole input at once, with both of its output streams
// collected: for the diagnostic modes of the agent and for helper programs such as ffmpeg.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/child_process.h"

namespace agent::client {

// How a run of a program came to its end.
enum class ProgramOutcome {
    NotStarted,  // it could not be started: `startError` says why
    Ended,       // it ended, by itself or killed at the time-out: `exit` says how
    Unended,     // it was still running after the time-out and the kill: no exit is known
};

struct ProgramResult {
    ProgramOutcome outcome = ProgramOutcome::NotStarted;
    std::string startError;
    std::optional<ExitStatus> exit;  // set when `outcome` is Ended
    bool timedOut = false;           // it was still running at the time-out and was killed
    bool givenUp = false;            // `giveUp` asked to end it while it ran, and it was killed
    std::string output;
    std::string errors;

    bool succeeded() const { return exit && exit->exited && exit->code == 0; }
};

// A program still running at the time-out is killed, and so is one while `giveUp`, asked every
// few milliseconds, says so (a parent's Ctrl-C). The input is written, then closed, while the
// outputs are read, so a program that answers as it reads never blocks on a full pipe. The
// program ends with this process (EndWithParent::Yes): it is never left behind.
ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<EnvironmentChange>& environment = {},
                         std::span<const std::uint8_t> input = {}, const std::function<bool()>& giveUp = {});

}  // namespace agent::client
