#include "convert/gpu_nv12_converter.h"

#include "platform/frame_format.h"

namespace agent {

using namespace platform;

namespace {

// The processor is described for a 60 Hz stream whatever the stream's real rate: the rate only
// guides the driver's choice of processor and is never converted.
constexpr Rational kNominalRate{60, 1};

constexpr std::uint32_t kStream = 0;

Rect wholeOf(std::uint32_t width, std::uint32_t height) {
    return Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

}  // namespace

bool GpuNv12Converter::init(const std::shared_ptr<Device>& device,
                            const std::shared_ptr<DeviceContext>& context, std::uint32_t inputWidth,
                            std::uint32_t inputHeight, std::uint32_t outputWidth, std::uint32_t outputHeight,
                            std::string& error) {
    reset();
    if (!device || !context) {
        error = "invalid D3D11 device/context";
        return false;
    }
    device_ = device;
    context_ = context;
    inputWidth_ = evenDown(inputWidth);
    inputHeight_ = evenDown(inputHeight);
    outputWidth_ = evenDown(outputWidth);
    outputHeight_ = evenDown(outputHeight);
    if (!build(error)) return false;
    error.clear();
    return true;
}

bool GpuNv12Converter::build(std::string& error) {
    videoDevice_ = device_->queryVideoDevice();
    if (!videoDevice_) {
        error = "ID3D11VideoDevice unavailable";
        return false;
    }
    videoContext_ = context_->queryVideoContext();
    if (!videoContext_) {
        error = "ID3D11VideoContext unavailable";
        return false;
    }
    const VideoProcessorContentDesc content{VideoFrameFormat::Progressive,
                                            kNominalRate,
                                            inputWidth_,
                                            inputHeight_,
                                            kNominalRate,
                                            outputWidth_,
                                            outputHeight_,
                                            VideoUsage::PlaybackNormal};
    if (failed(videoDevice_->createVideoProcessorEnumerator(content, enumerator_)) || !enumerator_) {
        enumerator_.reset();
        error = "CreateVideoProcessorEnumerator failed";
        return false;
    }
    if (failed(videoDevice_->createVideoProcessor(*enumerator_, 0, processor_)) || !processor_) {
        processor_.reset();
        error = "CreateVideoProcessor failed";
        return false;
    }
    TextureDesc desc;
    desc.width = outputWidth_;
    desc.height = outputHeight_;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = kFormatNv12;
    desc.usage = kUsageDefault;
    desc.bindFlags = kBindShaderResource | kBindRenderTarget;
    if (failed(device_->createTexture2D(desc, output_)) || !output_) {
        output_.reset();
        error = "CreateTexture2D(NV12) failed";
        return false;
    }
    return true;
}

bool GpuNv12Converter::prepare(const std::shared_ptr<platform::Device>& device,
                               const std::shared_ptr<platform::DeviceContext>& context,
                               std::uint32_t inputWidth, std::uint32_t inputHeight, std::uint32_t outputWidth,
                               std::uint32_t outputHeight, std::string& error) {
    if (ready() && inputWidth_ == evenDown(inputWidth) && inputHeight_ == evenDown(inputHeight) &&
        outputWidth_ == evenDown(outputWidth) && outputHeight_ == evenDown(outputHeight))
        return true;
    return init(device, context, inputWidth, inputHeight, outputWidth, outputHeight, error);
}

bool GpuNv12Converter::convert(const std::shared_ptr<Texture2D>& input, std::shared_ptr<Texture2D>& output,
                               std::string& error) {
    if (!input || !ready()) {
        error = "GPU converter not ready";
        return false;
    }
    // The views live for this blit only.
    std::shared_ptr<VideoProcessorInputView> inputView;
    if (failed(videoDevice_->createVideoProcessorInputView(*input, *enumerator_,
                                                           VideoProcessorInputViewDesc{}, inputView)) ||
        !inputView) {
        error = "CreateVideoProcessorInputView failed";
        return false;
    }
    std::shared_ptr<VideoProcessorOutputView> outputView;
    if (failed(videoDevice_->createVideoProcessorOutputView(*output_, *enumerator_,
                                                            VideoProcessorOutputViewDesc{}, outputView)) ||
        !outputView) {
        error = "CreateVideoProcessorOutputView failed";
        return false;
    }
    setStream();
    const VideoProcessorStream stream{true, 0, 0, inputView.get()};
    if (failed(videoContext_->videoProcessorBlt(*processor_, *outputView, 0, {&stream, 1}))) {
        error = "VideoProcessorBlt BGRA->NV12 failed";
        return false;
    }
    output = output_;
    error.clear();
    return true;
}

// The source rectangle covers only the even part of the input, so an odd last column or row
// is left out, as the CPU path does.
void GpuNv12Converter::setStream() {
    videoContext_->videoProcessorSetStreamFrameFormat(*processor_, kStream, VideoFrameFormat::Progressive);
    videoContext_->videoProcessorSetStreamSourceRect(*processor_, kStream, true,
                                                     wholeOf(inputWidth_, inputHeight_));
    const Rect destination = wholeOf(outputWidth_, outputHeight_);
    videoContext_->videoProcessorSetStreamDestRect(*processor_, kStream, true, destination);
    videoContext_->videoProcessorSetOutputTargetRect(*processor_, true, destination);
}

void GpuNv12Converter::reset() {
    output_.reset();
    processor_.reset();
    enumerator_.reset();
    videoContext_.reset();
    videoDevice_.reset();
    context_.reset();
    device_.reset();
    inputWidth_ = inputHeight_ = outputWidth_ = outputHeight_ = 0;
}

}  // namespace agent
