// Raw reads and writes on file descriptors with time-outs, for tests that drive the agent over
// pipes. No call waits longer than its time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace agent::test {

struct PipeEnds {
    int read = -1;
    int write = -1;
};

// Both ends close on exec, so no other child inherits them; a child's end that is dup2'ed onto
// one of its standard descriptors loses that flag for the copy only. From the first pipe on,
// SIGPIPE is ignored: a write to a pipe whose reader is gone fails with EPIPE instead of ending
// the test program. Throws when no pipe can be made.
PipeEnds openPipe();

// False when the descriptor stops taking bytes (the reader closed its end).
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// A source of bytes with a time-out: `wait` tells whether a read would not block within the time
// it is given (bytes or the end are there); `read` then takes some bytes, 0 at the end.
struct TimedSource {
    std::function<bool(std::chrono::milliseconds)> wait;
    std::function<std::size_t(std::span<std::uint8_t>)> read;
};

// Up to `count` bytes of `source`; fewer when the end of input comes first or the time-out
// passes. No wait lasts past the time-out.
std::vector<std::uint8_t> readWithin(const TimedSource& source, std::size_t count,
                                     std::chrono::milliseconds timeout);

// Up to `count` bytes; fewer when the end of input comes first or the time-out passes.
std::vector<std::uint8_t> readUpTo(int fd, std::size_t count, std::chrono::milliseconds timeout);

// Everything until the end of input, or what has arrived when the time-out passes.
std::vector<std::uint8_t> readToEnd(int fd, std::chrono::milliseconds timeout);

// Closes the descriptor if it is open and marks it closed (-1).
void closeFd(int& fd);

}  // namespace agent::test
