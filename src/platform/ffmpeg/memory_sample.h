// MFCreateSample's sample: an attribute store with a list of buffers, a time and a duration.
// The clean-point flag, which every encoded output carries, is kept beside the store's items,
// so that setting it on a reused sample takes no allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media.h"

namespace agent::platform::ffmpeg {

class MemorySample final : public Sample {
  public:
    HResult addBuffer(std::shared_ptr<MediaBuffer> buffer) override;
    HResult getBufferCount(std::uint32_t& count) override;
    HResult getBufferByIndex(std::uint32_t index, std::shared_ptr<MediaBuffer>& buffer) override;
    // With several buffers, their current bytes are joined into one new buffer, which then
    // replaces them; kUnexpected for a sample without buffers.
    HResult convertToContiguousBuffer(std::shared_ptr<MediaBuffer>& buffer) override;
    // The getters answer kMfNoSampleTimestamp / kMfNoSampleDuration until a value is set.
    HResult setSampleTime(std::int64_t time) override;
    HResult getSampleTime(std::int64_t& time) override;
    HResult setSampleDuration(std::int64_t duration) override;
    HResult getSampleDuration(std::int64_t& duration) override;
    HResult getUint32(Attribute key, std::uint32_t& value) override;
    HResult setUint32(Attribute key, std::uint32_t value) override;

    // As a new sample would be: no buffers, attributes, time or duration. For a pool that hands
    // the sample out again; the buffer list keeps its capacity.
    void reuse();

  private:
    HResult joinBuffers(std::shared_ptr<MediaBuffer>& joined);

    std::vector<std::shared_ptr<MediaBuffer>> buffers_;
    std::optional<std::int64_t> time_;
    std::optional<std::int64_t> duration_;
    std::optional<std::uint32_t> cleanPoint_;
};

}  // namespace agent::platform::ffmpeg
