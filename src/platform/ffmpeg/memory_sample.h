// MFCreateSample's sample: an attribute store with a list of buffers, a time and a duration.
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

  private:
    HResult joinBuffers(std::shared_ptr<MediaBuffer>& joined);

    std::vector<std::shared_ptr<MediaBuffer>> buffers_;
    std::optional<std::int64_t> time_;
    std::optional<std::int64_t> duration_;
};

}  // namespace agent::platform::ffmpeg
