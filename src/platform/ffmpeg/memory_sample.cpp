#include "platform/ffmpeg/memory_sample.h"

#include <cstring>
#include <limits>

#include "platform/ffmpeg/locked_buffer.h"
#include "platform/ffmpeg/memory_buffer.h"

namespace agent::platform::ffmpeg {

HResult MemorySample::addBuffer(std::shared_ptr<MediaBuffer> buffer) {
    if (!buffer) return kPointer;
    buffers_.push_back(std::move(buffer));
    return kOk;
}

HResult MemorySample::getBufferCount(std::uint32_t& count) {
    count = static_cast<std::uint32_t>(buffers_.size());
    return kOk;
}

HResult MemorySample::getBufferByIndex(std::uint32_t index, std::shared_ptr<MediaBuffer>& buffer) {
    if (index >= buffers_.size()) return kInvalidArg;
    buffer = buffers_[index];
    return kOk;
}

HResult MemorySample::convertToContiguousBuffer(std::shared_ptr<MediaBuffer>& buffer) {
    if (buffers_.empty()) return kUnexpected;
    if (buffers_.size() > 1) {
        std::shared_ptr<MediaBuffer> joined;
        const HResult hr = joinBuffers(joined);
        if (failed(hr)) return hr;
        buffers_.assign(1, std::move(joined));
    }
    buffer = buffers_.front();
    return kOk;
}

HResult MemorySample::joinBuffers(std::shared_ptr<MediaBuffer>& joined) {
    std::uint64_t total = 0;
    for (const auto& part : buffers_) {
        std::uint32_t length = 0;
        if (failed(part->getCurrentLength(length))) return kFail;
        total += length;
    }
    if (total > std::numeric_limits<std::uint32_t>::max()) return kOutOfMemory;
    const HResult hr = MemoryBuffer::create(static_cast<std::uint32_t>(total), joined);
    if (failed(hr)) return hr;
    LockedBuffer target(*joined);
    if (!target.ok()) return kFail;
    std::uint32_t at = 0;
    for (const auto& part : buffers_) {
        LockedBuffer source(*part);
        if (!source.ok()) return kFail;
        const std::uint32_t length = source.usableLength();
        if (length != 0) std::memcpy(target.data() + at, source.data(), length);
        at += length;
    }
    joined->setCurrentLength(at);
    return kOk;
}

HResult MemorySample::setSampleTime(std::int64_t time) {
    time_ = time;
    return kOk;
}

HResult MemorySample::getSampleTime(std::int64_t& time) {
    if (!time_) return kMfNoSampleTimestamp;
    time = *time_;
    return kOk;
}

HResult MemorySample::setSampleDuration(std::int64_t duration) {
    duration_ = duration;
    return kOk;
}

HResult MemorySample::getSampleDuration(std::int64_t& duration) {
    if (!duration_) return kMfNoSampleDuration;
    duration = *duration_;
    return kOk;
}

HResult MemorySample::getUint32(Attribute key, std::uint32_t& value) {
    if (key != Attribute::CleanPoint) return AttributeStore::getUint32(key, value);
    if (!cleanPoint_) return kMfAttributeNotFound;
    value = *cleanPoint_;
    return kOk;
}

HResult MemorySample::setUint32(Attribute key, std::uint32_t value) {
    if (key != Attribute::CleanPoint) return AttributeStore::setUint32(key, value);
    cleanPoint_ = value;
    return kOk;
}

void MemorySample::reuse() {
    buffers_.clear();
    time_.reset();
    duration_.reset();
    cleanPoint_.reset();
    static_cast<AttributeStore&>(*this) = AttributeStore();
}

}  // namespace agent::platform::ffmpeg
