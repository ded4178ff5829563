#include "chunked_input.h"

#include <algorithm>
#include <cstring>

namespace agent::fuzz {

namespace {

constexpr std::size_t kLongPiece = 4096;

}  // namespace

ChunkedInput::ChunkedInput(std::span<const std::uint8_t> bytes, std::uint8_t pattern)
    : bytes_(bytes), pattern_(pattern) {}

std::size_t ChunkedInput::consumed() const {
    return offered_ - static_cast<std::size_t>(egptr() - gptr());
}

// Each bit of the pattern, in turn, asks for a short piece (1 to 29 bytes) or a long one.
std::size_t ChunkedInput::nextPieceSize() {
    if (pattern_ == 0) return bytes_.size();
    const std::size_t piece = pieces_++;
    const bool isShort = ((pattern_ >> (piece % 8)) & 1u) != 0;
    return isShort ? 1 + (piece * 7) % 29 : kLongPiece;
}

ChunkedInput::int_type ChunkedInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (offered_ == bytes_.size()) return traits_type::eof();
    const std::size_t piece = std::min(nextPieceSize(), bytes_.size() - offered_);
    // The get area points into the caller's bytes, which std::streambuf never writes through.
    char* const start = const_cast<char*>(reinterpret_cast<const char*>(bytes_.data() + offered_));
    setg(start, start, start + piece);
    offered_ += piece;
    return traits_type::to_int_type(*gptr());
}

// At most one piece per call, so a reader sees the short deliveries of a pipe.
std::streamsize ChunkedInput::xsgetn(char* destination, std::streamsize count) {
    if (count <= 0 || traits_type::eq_int_type(underflow(), traits_type::eof())) return 0;
    const auto available = static_cast<std::streamsize>(egptr() - gptr());
    const std::streamsize delivered = std::min(count, available);
    std::memcpy(destination, gptr(), static_cast<std::size_t>(delivered));
    gbump(static_cast<int>(delivered));
    return delivered;
}

}  // namespace agent::fuzz
