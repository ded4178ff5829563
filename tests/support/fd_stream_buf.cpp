#include "support/fd_stream_buf.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include "support/fd_io.h"

namespace agent::test {

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd) {
    setg(input_.data(), input_.data(), input_.data());
    setp(output_.data(), output_.data() + output_.size());
}

void FdStreamBuf::detach() {
    writeBuffered();
    fd_ = -1;
}

FdStreamBuf::int_type FdStreamBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (fd_ < 0) return traits_type::eof();
    ssize_t got;
    do {
        got = ::read(fd_, input_.data(), input_.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return traits_type::eof();
    setg(input_.data(), input_.data(), input_.data() + got);
    return traits_type::to_int_type(*gptr());
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
    if (!writeBuffered()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int FdStreamBuf::sync() {
    return writeBuffered() ? 0 : -1;
}

bool FdStreamBuf::writeBuffered() {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(pbase()), pptr() - pbase());
    const bool ok = fd_ >= 0 && writeAll(fd_, bytes);
    setp(output_.data(), output_.data() + output_.size());
    return ok;
}

}  // namespace agent::test
