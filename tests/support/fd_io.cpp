#include "support/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <stdexcept>

namespace agent::test {

namespace {

using Clock = std::chrono::steady_clock;

TimedSource fdSource(int fd) {
    return {[fd](std::chrono::milliseconds timeout) {
                pollfd ready{fd, POLLIN, 0};
                const auto deadline = Clock::now() + timeout;
                for (;;) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                    const int polled =
                        ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
                    if (polled < 0 && errno == EINTR) continue;
                    return polled > 0;
                }
            },
            [fd](std::span<std::uint8_t> buffer) -> std::size_t {
                for (;;) {
                    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                    if (got < 0 && errno == EINTR) continue;
                    return got > 0 ? static_cast<std::size_t>(got) : 0;
                }
            }};
}

}  // namespace

std::vector<std::uint8_t> readWithin(const TimedSource& source, std::size_t count,
                                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !source.wait(left)) break;
        const std::size_t got = source.read(std::span(chunk, std::min(sizeof chunk, count - bytes.size())));
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

PipeEnds openPipe() {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    return {fds[0], fds[1]};
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::uint8_t> readUpTo(int fd, std::size_t count, std::chrono::milliseconds timeout) {
    return readWithin(fdSource(fd), count, timeout);
}

std::vector<std::uint8_t> readToEnd(int fd, std::chrono::milliseconds timeout) {
    return readWithin(fdSource(fd), std::numeric_limits<std::size_t>::max(), timeout);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace agent::test
