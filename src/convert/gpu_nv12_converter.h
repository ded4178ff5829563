// BGRA desktop texture to NV12 texture on the GPU, scaled in the same blit, with the
// Direct3D 11 video processor of the capture source's device.
//
// The converter takes its own references to the device and immediate context it is given; a
// new device (every reopen of the capture source) needs reset and a new init. Enumerator,
// processor and output texture are built once per set of sizes; each convert makes only the
// two views. Every convert renders into the same output texture, so the texture handed out
// holds the latest frame only until the next convert.
//
// Used by the thread that owns the immediate context; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics.h"
#include "platform/video.h"

namespace agent {

class GpuNv12Converter {
  public:
    GpuNv12Converter() = default;
    GpuNv12Converter(const GpuNv12Converter&) = delete;
    GpuNv12Converter& operator=(const GpuNv12Converter&) = delete;

    // Sizes are kept rounded down to even. A failure leaves the converter not ready, holding
    // what it built until the next init or reset.
    bool init(const std::shared_ptr<platform::Device>& device,
              const std::shared_ptr<platform::DeviceContext>& context, std::uint32_t inputWidth,
              std::uint32_t inputHeight, std::uint32_t outputWidth, std::uint32_t outputHeight,
              std::string& error);
    // init unless the converter is ready for these sizes (rounded down to even) already; a new
    // device still needs reset first.
    bool prepare(const std::shared_ptr<platform::Device>& device,
                 const std::shared_ptr<platform::DeviceContext>& context, std::uint32_t inputWidth,
                 std::uint32_t inputHeight, std::uint32_t outputWidth, std::uint32_t outputHeight,
                 std::string& error);
    // `input`: a BGRA texture of the same device, at least inputWidth x inputHeight, with
    // shader-resource and render-target binding. A failure leaves the converter ready.
    bool convert(const std::shared_ptr<platform::Texture2D>& input,
                 std::shared_ptr<platform::Texture2D>& output, std::string& error);
    void reset();

    bool ready() const { return processor_ && enumerator_ && output_; }
    std::uint32_t inputWidth() const { return inputWidth_; }
    std::uint32_t inputHeight() const { return inputHeight_; }
    std::uint32_t outputWidth() const { return outputWidth_; }
    std::uint32_t outputHeight() const { return outputHeight_; }

  private:
    bool build(std::string& error);
    void setStream();

    // Declared in the order opposite to their release.
    std::shared_ptr<platform::Device> device_;
    std::shared_ptr<platform::DeviceContext> context_;
    std::shared_ptr<platform::VideoDevice> videoDevice_;
    std::shared_ptr<platform::VideoContext> videoContext_;
    std::shared_ptr<platform::VideoProcessorEnumerator> enumerator_;
    std::shared_ptr<platform::VideoProcessor> processor_;
    std::shared_ptr<platform::Texture2D> output_;
    std::uint32_t inputWidth_ = 0;
    std::uint32_t inputHeight_ = 0;
    std::uint32_t outputWidth_ = 0;
    std::uint32_t outputHeight_ = 0;
};

}  // namespace agent
