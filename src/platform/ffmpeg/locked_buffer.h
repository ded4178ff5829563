// A media buffer held locked for one scope: lock on construction, unlock on destruction.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/media.h"

namespace agent::platform::ffmpeg {

class LockedBuffer {
  public:
    explicit LockedBuffer(MediaBuffer& buffer) : buffer_(buffer) {
        ok_ = succeeded(buffer_.lock(data_, maxLength_, currentLength_)) && data_ != nullptr;
    }
    ~LockedBuffer() {
        if (ok_) buffer_.unlock();
    }
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;

    bool ok() const { return ok_; }
    std::uint8_t* data() const { return data_; }
    std::uint32_t maxLength() const { return maxLength_; }
    // The current length, never trusted past the end of the buffer.
    std::uint32_t usableLength() const { return std::min(currentLength_, maxLength_); }

  private:
    MediaBuffer& buffer_;
    bool ok_ = false;
    std::uint8_t* data_ = nullptr;
    std::uint32_t maxLength_ = 0;
    std::uint32_t currentLength_ = 0;
};

}  // namespace agent::platform::ffmpeg
