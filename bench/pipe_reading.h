// Reading a child's output pipes without blocking past a deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bench {

// Waits up to `timeoutMs` until one of `fds` (-1 entries are skipped) can be read or has been
// closed; bit i of the result is set for fds[i].
unsigned waitReadable(std::span<const int> fds, int timeoutMs);

// One read of what is there: the byte count, 0 at the end of the stream, -1 on an error.
long readChunk(int fd, std::span<std::uint8_t> buffer);

}  // namespace bench
