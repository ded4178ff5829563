// MFCreateMemoryBuffer's buffer: a block of `maxLength` bytes, not cleared, and a current
// length that starts at 0. Used by one thread at a time, like the platform's.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/media.h"

namespace agent::platform::ffmpeg {

class MemoryBuffer final : public MediaBuffer {
  public:
    // kOutOfMemory when the block cannot be had.
    static HResult create(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer);
    // The same, or null; for a pool that hands the buffer out again through reuse().
    static std::shared_ptr<MemoryBuffer> make(std::uint32_t maxLength);

    // As a new buffer of `maxLength` (at most capacity()) would be: empty, its bytes not cleared.
    void reuse(std::uint32_t maxLength) {
        maxLength_ = maxLength;
        currentLength_ = 0;
    }
    std::uint32_t capacity() const { return capacity_; }

    HResult lock(std::uint8_t*& data, std::uint32_t& maxLength, std::uint32_t& currentLength) override;
    HResult unlock() override;
    HResult getCurrentLength(std::uint32_t& length) override;
    // Fails with kInvalidArg past the maximum length, as the platform's does.
    HResult setCurrentLength(std::uint32_t length) override;
    HResult getMaxLength(std::uint32_t& length) override;

  private:
    MemoryBuffer(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t maxLength);

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint32_t capacity_ = 0;
    std::uint32_t maxLength_ = 0;
    std::uint32_t currentLength_ = 0;
};

}  // namespace agent::platform::ffmpeg
