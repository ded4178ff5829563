// The samples and memory buffers that FfmpegMedia hands out, kept for reuse: an encoder or a
// decoder asks for a fresh sample and buffer for every frame, and a kept one that nobody else
// holds any more serves instead of an allocation, reset to what a new one would be. So a steady
// stream allocates neither after its first frames. At most kKept of each are kept; beyond that
// objects are made anew and freed by their last holder. Any thread may call it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ffmpeg/memory_buffer.h"
#include "platform/ffmpeg/memory_sample.h"

namespace agent::platform::ffmpeg {

class MediaObjectPool {
  public:
    MediaObjectPool();

    // Null when memory runs out.
    std::shared_ptr<MemorySample> sample();
    std::shared_ptr<MemoryBuffer> buffer(std::uint32_t maxLength);

  private:
    static constexpr std::size_t kKept = 8;

    void emptyFreeSamples();

    std::mutex mutex_;
    std::vector<std::shared_ptr<MemorySample>> samples_;
    std::vector<std::shared_ptr<MemoryBuffer>> buffers_;
};

}  // namespace agent::platform::ffmpeg
