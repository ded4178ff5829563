#include "platform/ffmpeg/memory_buffer.h"

#include <new>

namespace agent::platform::ffmpeg {

MemoryBuffer::MemoryBuffer(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t maxLength)
    : bytes_(std::move(bytes)), capacity_(maxLength), maxLength_(maxLength) {}

std::shared_ptr<MemoryBuffer> MemoryBuffer::make(std::uint32_t maxLength) {
    // Left uninitialised: output buffers are large and only their written part is ever read.
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[maxLength == 0 ? 1 : maxLength]);
    if (!bytes) return nullptr;
    return std::shared_ptr<MemoryBuffer>(new (std::nothrow) MemoryBuffer(std::move(bytes), maxLength));
}

HResult MemoryBuffer::create(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer) {
    buffer = make(maxLength);
    return buffer ? kOk : kOutOfMemory;
}

HResult MemoryBuffer::lock(std::uint8_t*& data, std::uint32_t& maxLength, std::uint32_t& currentLength) {
    data = bytes_.get();
    maxLength = maxLength_;
    currentLength = currentLength_;
    return kOk;
}

HResult MemoryBuffer::unlock() {
    return kOk;
}

HResult MemoryBuffer::getCurrentLength(std::uint32_t& length) {
    length = currentLength_;
    return kOk;
}

HResult MemoryBuffer::setCurrentLength(std::uint32_t length) {
    if (length > maxLength_) return kInvalidArg;
    currentLength_ = length;
    return kOk;
}

HResult MemoryBuffer::getMaxLength(std::uint32_t& length) {
    length = maxLength_;
    return kOk;
}

}  // namespace agent::platform::ffmpeg
