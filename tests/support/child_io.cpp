#include "support/child_io.h"

#include <limits>
#include <stdexcept>

#include "support/fd_io.h"

namespace agent::test {

namespace {

constexpr std::size_t kToTheEnd = std::numeric_limits<std::size_t>::max();

TimedSource outputOf(ChildProcess& child) {
    return {[&child](std::chrono::milliseconds timeout) {
                return child.waitReadable({.output = true}, timeout).output;
            },
            [&child](std::span<std::uint8_t> buffer) { return child.readOutput(buffer); }};
}

TimedSource errorsOf(ChildProcess& child) {
    return {[&child](std::chrono::milliseconds timeout) {
                return child.waitReadable({.errors = true}, timeout).errors;
            },
            [&child](std::span<std::uint8_t> buffer) { return child.readErrors(buffer); }};
}

}  // namespace

std::string agentBinary() {
    return MEDIA_AGENT_BINARY;
}

std::unique_ptr<ChildProcess> startChild(const std::vector<std::string>& argv,
                                         const client::SpawnOptions& options) {
    std::string error;
    std::unique_ptr<ChildProcess> child = ChildProcess::spawn(argv, options, error);
    if (child == nullptr) throw std::runtime_error(error);
    return child;
}

std::vector<std::uint8_t> readOutput(ChildProcess& child, std::size_t count,
                                     std::chrono::milliseconds timeout) {
    return readWithin(outputOf(child), count, timeout);
}

std::vector<std::uint8_t> readOutputToEnd(ChildProcess& child, std::chrono::milliseconds timeout) {
    return readWithin(outputOf(child), kToTheEnd, timeout);
}

std::vector<std::uint8_t> readErrorsToEnd(ChildProcess& child, std::chrono::milliseconds timeout) {
    return readWithin(errorsOf(child), kToTheEnd, timeout);
}

}  // namespace agent::test
