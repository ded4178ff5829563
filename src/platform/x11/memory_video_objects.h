// The small objects of the CPU video processor: the enumerator, which only keeps the content
// description it was made for, and the two views, which keep their texture alive as a view of
// Direct3D 11 does.
#pragma once

#include <memory>

#include "platform/video.h"
#include "platform/x11/x11_graphics.h"

namespace agent::platform::x11 {

class MemoryVideoProcessorEnumerator final : public VideoProcessorEnumerator {
  public:
    explicit MemoryVideoProcessorEnumerator(const VideoProcessorContentDesc& desc) : desc_(desc) {}
    const VideoProcessorContentDesc& desc() const { return desc_; }

  private:
    VideoProcessorContentDesc desc_;
};

class MemoryVideoProcessorInputView final : public VideoProcessorInputView {
  public:
    explicit MemoryVideoProcessorInputView(std::shared_ptr<MemoryTexture> texture)
        : texture_(std::move(texture)) {}
    MemoryTexture& texture() const { return *texture_; }

  private:
    std::shared_ptr<MemoryTexture> texture_;
};

class MemoryVideoProcessorOutputView final : public VideoProcessorOutputView {
  public:
    explicit MemoryVideoProcessorOutputView(std::shared_ptr<MemoryTexture> texture)
        : texture_(std::move(texture)) {}
    MemoryTexture& texture() const { return *texture_; }

  private:
    std::shared_ptr<MemoryTexture> texture_;
};

}  // namespace agent::platform::x11
