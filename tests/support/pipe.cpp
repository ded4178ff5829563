#include "support/pipe.h"

#include "support/fd_io.h"

namespace agent::test {

Pipe::Pipe() : Pipe(openPipe()) {}

Pipe::Pipe(PipeEnds ends)
    : readFd_(ends.read),
      writeFd_(ends.write),
      readBuffer_(readFd_),
      writeBuffer_(writeFd_),
      in_(&readBuffer_),
      out_(&writeBuffer_) {}

Pipe::~Pipe() {
    closeWriteEnd();
    closeReadEnd();
}

bool Pipe::write(std::span<const std::uint8_t> bytes) {
    return writeFd_ >= 0 && writeAll(writeFd_, bytes);
}

std::vector<std::uint8_t> Pipe::read(std::size_t count, std::chrono::milliseconds timeout) {
    return readFd_ >= 0 ? readUpTo(readFd_, count, timeout) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> Pipe::readToEnd(std::chrono::milliseconds timeout) {
    return readFd_ >= 0 ? agent::test::readToEnd(readFd_, timeout) : std::vector<std::uint8_t>{};
}

void Pipe::closeWriteEnd() {
    writeBuffer_.detach();
    closeFd(writeFd_);
}

void Pipe::closeReadEnd() {
    readBuffer_.detach();
    closeFd(readFd_);
}

}  // namespace agent::test
