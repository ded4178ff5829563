// A stream buffer over a file descriptor that it does not own, so that a mode under test reads
// and writes a real pipe through std::istream and std::ostream, as it does with the standard
// streams. Reads return what the descriptor delivers; sync() writes everything buffered.
#pragma once

#include <array>
#include <streambuf>

namespace agent::test {

class FdStreamBuf : public std::streambuf {
  public:
    explicit FdStreamBuf(int fd);

    // Flushes and stops using the descriptor; later reads see the end of input, writes fail.
    void detach();

  protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    bool writeBuffered();

    int fd_;
    std::array<char, 4096> input_{};
    std::array<char, 4096> output_{};
};

}  // namespace agent::test
