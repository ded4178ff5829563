// The video processor of the CPU device: one input stream, scaled bilinearly from its source
// rectangle to its destination rectangle and converted to the output's format (BT.601 studio
// range for NV12, as the Direct3D 11 video processor does by default), all in memory. What
// lies inside the output target rectangle but outside the destination gets the default
// background, black. The blit runs when it is called; its scratch image is kept for the next
// blit of the same size. Used by the thread of the device's immediate context.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/video.h"
#include "platform/x11/x11_graphics.h"

namespace agent::platform::x11 {

class MemoryVideoProcessor final : public VideoProcessor {
  public:
    explicit MemoryVideoProcessor(const VideoProcessorContentDesc& desc) : desc_(desc) {}

    void setSourceRect(bool enable, const Rect& rect) { source_ = {enable, rect}; }
    void setDestRect(bool enable, const Rect& rect) { dest_ = {enable, rect}; }
    void setTargetRect(bool enable, const Rect& rect) { target_ = {enable, rect}; }

    // `input` null draws the background alone, as a disabled stream does.
    HResult blt(MemoryTexture& output, MemoryTexture* input);

  private:
    struct OptionalRect {
        bool enable = false;
        Rect rect;
    };

    void fillBackground(MemoryTexture& output, const Rect& area) const;
    HResult drawStream(MemoryTexture& output, MemoryTexture& input, const Rect& target);

    VideoProcessorContentDesc desc_;
    OptionalRect source_;
    OptionalRect dest_;
    OptionalRect target_;
    std::vector<std::uint8_t> scaled_;
};

}  // namespace agent::platform::x11
