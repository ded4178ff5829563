#include "platform/ffmpeg/media_object_pool.h"

#include <new>

namespace agent::platform::ffmpeg {

MediaObjectPool::MediaObjectPool() {
    samples_.reserve(kKept);
    buffers_.reserve(kKept);
}

// An object only the pool holds is free; holders that let go of it are done with it, since
// they can reach it again only through the pool. A free sample lets go of its buffers at once,
// so that they are free too.
void MediaObjectPool::emptyFreeSamples() {
    for (const auto& kept : samples_)
        if (kept.use_count() == 1) kept->reuse();
}

std::shared_ptr<MemorySample> MediaObjectPool::sample() {
    std::lock_guard lock(mutex_);
    emptyFreeSamples();
    for (const auto& kept : samples_)
        if (kept.use_count() == 1) return kept;
    std::shared_ptr<MemorySample> made(new (std::nothrow) MemorySample);
    if (made && samples_.size() < kKept) samples_.push_back(made);
    return made;
}

// The smallest free buffer that is large enough; failing that, a new one, which takes the
// place of a free one that was too small when the pool is full.
std::shared_ptr<MemoryBuffer> MediaObjectPool::buffer(std::uint32_t maxLength) {
    std::lock_guard lock(mutex_);
    emptyFreeSamples();
    std::shared_ptr<MemoryBuffer>* best = nullptr;
    std::shared_ptr<MemoryBuffer>* tooSmall = nullptr;
    for (auto& kept : buffers_) {
        if (kept.use_count() != 1) continue;
        if (kept->capacity() < maxLength)
            tooSmall = &kept;
        else if (best == nullptr || kept->capacity() < (*best)->capacity())
            best = &kept;
    }
    if (best != nullptr) {
        (*best)->reuse(maxLength);
        return *best;
    }
    std::shared_ptr<MemoryBuffer> made = MemoryBuffer::make(maxLength);
    if (!made) return nullptr;
    if (buffers_.size() < kKept)
        buffers_.push_back(made);
    else if (tooSmall != nullptr)
        *tooSmall = made;
    return made;
}

}  // namespace agent::platform::ffmpeg
