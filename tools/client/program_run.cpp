#include "client/program_run.h"

#include <array>
#include <thread>

namespace agent::client {

namespace {

template <typename Read>
void collect(std::string& text, Read read) {
    std::array<std::uint8_t, 4096> chunk{};
    while (const std::size_t n = read(chunk))
        text.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<EnvironmentChange>& environment,
                         std::span<const std::uint8_t> input) {
    ProgramResult result;
    auto process = ChildProcess::spawn(argv, {.environment = environment}, result.startError);
    if (process == nullptr) return result;
    std::thread feeder([&] {
        process->writeInput(input);
        process->closeInput();
    });
    std::thread output(
        [&] { collect(result.output, [&](std::span<std::uint8_t> b) { return process->readOutput(b); }); });
    std::thread errors(
        [&] { collect(result.errors, [&](std::span<std::uint8_t> b) { return process->readErrors(b); }); });
    result.exit = process->waitForExit(timeout);
    if (!result.exit) {
        result.timedOut = true;
        process->kill();
        result.exit = process->waitForExit(std::chrono::seconds(10));
    }
    feeder.join();
    output.join();
    errors.join();
    result.outcome = result.exit ? ProgramOutcome::Ended : ProgramOutcome::Unended;
    return result;
}

}  // namespace agent::client
