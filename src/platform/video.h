// The Direct3D 11 video processor calls the system makes, one operation per platform call:
// ID3D11VideoDevice and ID3D11VideoContext (reached with Device::queryVideoDevice and
// DeviceContext::queryVideoContext), the processor enumerator, the processor, its views and
// the blit. Objects are held by std::shared_ptr like those of platform/graphics.h. Every
// operation runs on the thread that owns the device's immediate context; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/graphics.h"
#include "platform/result.h"
#include "platform/windowing.h"

namespace agent::platform {

// D3D11_VIDEO_FRAME_FORMAT.
enum class VideoFrameFormat : std::uint32_t {
    Progressive = 0,
    InterlacedTopFieldFirst = 1,
    InterlacedBottomFieldFirst = 2,
};

// D3D11_VIDEO_USAGE.
enum class VideoUsage : std::uint32_t {
    PlaybackNormal = 0,
    OptimalSpeed = 1,
    OptimalQuality = 2,
};

// D3D11_VPIV_DIMENSION and D3D11_VPOV_DIMENSION values.
inline constexpr std::uint32_t kVpivDimensionTexture2D = 1;
inline constexpr std::uint32_t kVpovDimensionTexture2D = 1;

// DXGI_RATIONAL.
struct Rational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
};

// D3D11_VIDEO_PROCESSOR_CONTENT_DESC.
struct VideoProcessorContentDesc {
    VideoFrameFormat inputFrameFormat = VideoFrameFormat::Progressive;
    Rational inputFrameRate;
    std::uint32_t inputWidth = 0;
    std::uint32_t inputHeight = 0;
    Rational outputFrameRate;
    std::uint32_t outputWidth = 0;
    std::uint32_t outputHeight = 0;
    VideoUsage usage = VideoUsage::PlaybackNormal;
};

// D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC over a 2-D texture.
struct VideoProcessorInputViewDesc {
    std::uint32_t fourCC = 0;
    std::uint32_t viewDimension = kVpivDimensionTexture2D;
    std::uint32_t mipSlice = 0;
    std::uint32_t arraySlice = 0;
};

// D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC over a 2-D texture.
struct VideoProcessorOutputViewDesc {
    std::uint32_t viewDimension = kVpovDimensionTexture2D;
    std::uint32_t mipSlice = 0;
};

class VideoProcessorEnumerator {
  public:
    virtual ~VideoProcessorEnumerator() = default;
};

class VideoProcessor {
  public:
    virtual ~VideoProcessor() = default;
};

class VideoProcessorInputView {
  public:
    virtual ~VideoProcessorInputView() = default;
};

class VideoProcessorOutputView {
  public:
    virtual ~VideoProcessorOutputView() = default;
};

// D3D11_VIDEO_PROCESSOR_STREAM without past, future or right-eye surfaces, which the system
// never uses: the backend passes 0 past and 0 future frames. `inputSurface` is lent for the
// one blit.
struct VideoProcessorStream {
    bool enable = false;
    std::uint32_t outputIndex = 0;
    std::uint32_t inputFrameOrField = 0;
    VideoProcessorInputView* inputSurface = nullptr;
};

// ID3D11VideoDevice. Views and processors are valid only with objects of the same device.
class VideoDevice {
  public:
    virtual ~VideoDevice() = default;
    virtual HResult createVideoProcessorEnumerator(const VideoProcessorContentDesc& desc,
                                                   std::shared_ptr<VideoProcessorEnumerator>& enumerator) = 0;
    virtual HResult createVideoProcessor(VideoProcessorEnumerator& enumerator,
                                         std::uint32_t rateConversionIndex,
                                         std::shared_ptr<VideoProcessor>& processor) = 0;
    virtual HResult createVideoProcessorInputView(Texture2D& resource, VideoProcessorEnumerator& enumerator,
                                                  const VideoProcessorInputViewDesc& desc,
                                                  std::shared_ptr<VideoProcessorInputView>& view) = 0;
    virtual HResult createVideoProcessorOutputView(Texture2D& resource, VideoProcessorEnumerator& enumerator,
                                                   const VideoProcessorOutputViewDesc& desc,
                                                   std::shared_ptr<VideoProcessorOutputView>& view) = 0;
};

// ID3D11VideoContext. The state setters take effect for later blits of that processor; the
// blit runs in call order with the rest of the immediate context's work.
class VideoContext {
  public:
    virtual ~VideoContext() = default;
    virtual void videoProcessorSetStreamFrameFormat(VideoProcessor& processor, std::uint32_t streamIndex,
                                                    VideoFrameFormat format) = 0;
    virtual void videoProcessorSetStreamSourceRect(VideoProcessor& processor, std::uint32_t streamIndex,
                                                   bool enable, const Rect& rect) = 0;
    virtual void videoProcessorSetStreamDestRect(VideoProcessor& processor, std::uint32_t streamIndex,
                                                 bool enable, const Rect& rect) = 0;
    virtual void videoProcessorSetOutputTargetRect(VideoProcessor& processor, bool enable,
                                                   const Rect& rect) = 0;
    virtual HResult videoProcessorBlt(VideoProcessor& processor, VideoProcessorOutputView& view,
                                      std::uint32_t outputFrame,
                                      std::span<const VideoProcessorStream> streams) = 0;
};

}  // namespace agent::platform
