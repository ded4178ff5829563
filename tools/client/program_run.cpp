#include "client/program_run.h"

#include <array>
#include <atomic>
#include <thread>

namespace agent::client {

namespace {

constexpr std::chrono::milliseconds kGiveUpStep{20};

template <typename Read>
void collect(std::string& text, Read read) {
    std::array<std::uint8_t, 4096> chunk{};
    while (const std::size_t n = read(chunk))
        text.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<EnvironmentChange>& environment,
                         std::span<const std::uint8_t> input, const std::function<bool()>& giveUp) {
    ProgramResult result;
    // This thread waits for the program's end, so the program may end with it.
    auto process = ChildProcess::spawn(
        argv, {.environment = environment, .endWithParent = EndWithParent::Yes}, result.startError);
    if (process == nullptr) return result;
    std::atomic<bool> ending{false};
    std::thread feeder([&] {
        process->writeInputWithin(input, {.timeout = std::nullopt, .giveUp = [&] { return ending.load(); }});
        process->closeInput();
    });
    std::thread output(
        [&] { collect(result.output, [&](std::span<std::uint8_t> b) { return process->readOutput(b); }); });
    std::thread errors(
        [&] { collect(result.errors, [&](std::span<std::uint8_t> b) { return process->readErrors(b); }); });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        result.exit = process->waitForExit(kGiveUpStep);
        if (result.exit) break;
        if (giveUp && giveUp()) {
            result.givenUp = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            break;
        }
    }
    if (!result.exit) {
        ending = true;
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
