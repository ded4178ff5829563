// One OS pipe for an in-process mode test. The mode gets a stream over one end (in() or out());
// the test uses the other end raw, with time-outs. A write to a pipe without a reader fails
// instead of ending the test program (see openPipe).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <vector>

#include "support/fd_io.h"
#include "support/fd_stream_buf.h"

namespace agent::test {

class Pipe {
  public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    std::istream& in() { return in_; }    // the read end as a stream
    std::ostream& out() { return out_; }  // the write end as a stream

    // Raw access to the ends; false when the reader has gone.
    bool write(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<std::uint8_t> readToEnd(std::chrono::milliseconds timeout);

    // Closing the write end is the end of input for the reader; out() then fails.
    void closeWriteEnd();
    void closeReadEnd();

  private:
    explicit Pipe(PipeEnds ends);

    int readFd_ = -1;
    int writeFd_ = -1;
    FdStreamBuf readBuffer_;
    FdStreamBuf writeBuffer_;
    std::istream in_;
    std::ostream out_;
};

}  // namespace agent::test
