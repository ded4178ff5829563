#include "pipe_reading.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace bench {

unsigned waitReadable(std::span<const int> fds, int timeoutMs) {
    std::vector<pollfd> polled;
    std::vector<unsigned> bits;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0) continue;
        polled.push_back({fds[i], POLLIN, 0});
        bits.push_back(1u << i);
    }
    if (poll(polled.data(), polled.size(), timeoutMs) <= 0) return 0;
    unsigned ready = 0;
    for (std::size_t i = 0; i < polled.size(); ++i)
        if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ready |= bits[i];
    return ready;
}

long readChunk(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

}  // namespace bench
