// A fuzz input as a stream buffer that hands its bytes out in short pieces, as a pipe delivers
// a parent's writes, so that a reader meets a header or a payload split at every place. A
// pattern byte chooses the piece sizes; pattern 0 hands everything out at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <streambuf>

namespace agent::fuzz {

class ChunkedInput : public std::streambuf {
  public:
    ChunkedInput(std::span<const std::uint8_t> bytes, std::uint8_t pattern);

    // Bytes handed to the reader so far; a reader that stops early leaves the rest unread.
    std::size_t consumed() const;

  protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* destination, std::streamsize count) override;

  private:
    std::size_t nextPieceSize();

    std::span<const std::uint8_t> bytes_;
    std::uint8_t pattern_;
    std::size_t offered_ = 0;  // bytes put into the get area so far
    std::size_t pieces_ = 0;
};

}  // namespace agent::fuzz
