#include "platform/win32/win32_video.h"

#include <vector>

#include "platform/win32/win32_graphics.h"

namespace agent::platform {

using Microsoft::WRL::ComPtr;

static_assert(static_cast<int>(VideoFrameFormat::Progressive) == D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE);
static_assert(static_cast<int>(VideoUsage::PlaybackNormal) == D3D11_VIDEO_USAGE_PLAYBACK_NORMAL);
static_assert(kVpivDimensionTexture2D == D3D11_VPIV_DIMENSION_TEXTURE2D);
static_assert(kVpovDimensionTexture2D == D3D11_VPOV_DIMENSION_TEXTURE2D);

namespace {

// A contract object over one COM interface of the video processor family.
template <typename Contract, typename Native>
class Holder final : public Contract {
  public:
    explicit Holder(ComPtr<Native> native) : native_(std::move(native)) {}
    Native* native() const { return native_.Get(); }

  private:
    ComPtr<Native> native_;
};

using Win32Enumerator = Holder<VideoProcessorEnumerator, ID3D11VideoProcessorEnumerator>;
using Win32Processor = Holder<VideoProcessor, ID3D11VideoProcessor>;
using Win32InputView = Holder<VideoProcessorInputView, ID3D11VideoProcessorInputView>;
using Win32OutputView = Holder<VideoProcessorOutputView, ID3D11VideoProcessorOutputView>;

// The COM object behind a contract object of this backend; null for another backend's.
template <typename Own, typename Contract>
auto* nativeOf(Contract& object) {
    auto* own = dynamic_cast<Own*>(&object);
    return own ? own->native() : nullptr;
}

template <typename Own, typename Native, typename Contract>
void assign(ComPtr<Native> created, std::shared_ptr<Contract>& slot) {
    slot = created ? std::make_shared<Own>(std::move(created)) : nullptr;
}

RECT toNative(const Rect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

class Win32VideoDevice final : public VideoDevice {
  public:
    explicit Win32VideoDevice(ComPtr<ID3D11VideoDevice> device) : device_(std::move(device)) {}

    HResult createVideoProcessorEnumerator(const VideoProcessorContentDesc& desc,
                                           std::shared_ptr<VideoProcessorEnumerator>& enumerator) override {
        D3D11_VIDEO_PROCESSOR_CONTENT_DESC native{};
        native.InputFrameFormat = static_cast<D3D11_VIDEO_FRAME_FORMAT>(desc.inputFrameFormat);
        native.InputFrameRate = DXGI_RATIONAL{desc.inputFrameRate.numerator, desc.inputFrameRate.denominator};
        native.InputWidth = desc.inputWidth;
        native.InputHeight = desc.inputHeight;
        native.OutputFrameRate =
            DXGI_RATIONAL{desc.outputFrameRate.numerator, desc.outputFrameRate.denominator};
        native.OutputWidth = desc.outputWidth;
        native.OutputHeight = desc.outputHeight;
        native.Usage = static_cast<D3D11_VIDEO_USAGE>(desc.usage);
        ComPtr<ID3D11VideoProcessorEnumerator> created;
        const HResult hr = device_->CreateVideoProcessorEnumerator(&native, &created);
        assign<Win32Enumerator>(std::move(created), enumerator);
        return hr;
    }

    HResult createVideoProcessor(VideoProcessorEnumerator& enumerator, std::uint32_t rateConversionIndex,
                                 std::shared_ptr<VideoProcessor>& processor) override {
        auto* nativeEnumerator = nativeOf<Win32Enumerator>(enumerator);
        if (!nativeEnumerator) return kInvalidArg;
        ComPtr<ID3D11VideoProcessor> created;
        const HResult hr = device_->CreateVideoProcessor(nativeEnumerator, rateConversionIndex, &created);
        assign<Win32Processor>(std::move(created), processor);
        return hr;
    }

    HResult createVideoProcessorInputView(Texture2D& resource, VideoProcessorEnumerator& enumerator,
                                          const VideoProcessorInputViewDesc& desc,
                                          std::shared_ptr<VideoProcessorInputView>& view) override {
        ID3D11Texture2D* texture = nativeTexture(resource);
        auto* nativeEnumerator = nativeOf<Win32Enumerator>(enumerator);
        if (!texture || !nativeEnumerator) return kInvalidArg;
        D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC native{};
        native.FourCC = desc.fourCC;
        native.ViewDimension = static_cast<D3D11_VPIV_DIMENSION>(desc.viewDimension);
        native.Texture2D.MipSlice = desc.mipSlice;
        native.Texture2D.ArraySlice = desc.arraySlice;
        ComPtr<ID3D11VideoProcessorInputView> created;
        const HResult hr =
            device_->CreateVideoProcessorInputView(texture, nativeEnumerator, &native, &created);
        assign<Win32InputView>(std::move(created), view);
        return hr;
    }

    HResult createVideoProcessorOutputView(Texture2D& resource, VideoProcessorEnumerator& enumerator,
                                           const VideoProcessorOutputViewDesc& desc,
                                           std::shared_ptr<VideoProcessorOutputView>& view) override {
        ID3D11Texture2D* texture = nativeTexture(resource);
        auto* nativeEnumerator = nativeOf<Win32Enumerator>(enumerator);
        if (!texture || !nativeEnumerator) return kInvalidArg;
        D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC native{};
        native.ViewDimension = static_cast<D3D11_VPOV_DIMENSION>(desc.viewDimension);
        native.Texture2D.MipSlice = desc.mipSlice;
        ComPtr<ID3D11VideoProcessorOutputView> created;
        const HResult hr =
            device_->CreateVideoProcessorOutputView(texture, nativeEnumerator, &native, &created);
        assign<Win32OutputView>(std::move(created), view);
        return hr;
    }

  private:
    ComPtr<ID3D11VideoDevice> device_;
};

class Win32VideoContext final : public VideoContext {
  public:
    explicit Win32VideoContext(ComPtr<ID3D11VideoContext> context) : context_(std::move(context)) {}

    // The setters have no result on the platform; an object of another backend is ignored.
    void videoProcessorSetStreamFrameFormat(VideoProcessor& processor, std::uint32_t streamIndex,
                                            VideoFrameFormat format) override {
        if (auto* native = nativeOf<Win32Processor>(processor))
            context_->VideoProcessorSetStreamFrameFormat(native, streamIndex,
                                                         static_cast<D3D11_VIDEO_FRAME_FORMAT>(format));
    }
    void videoProcessorSetStreamSourceRect(VideoProcessor& processor, std::uint32_t streamIndex, bool enable,
                                           const Rect& rect) override {
        const RECT native = toNative(rect);
        if (auto* p = nativeOf<Win32Processor>(processor))
            context_->VideoProcessorSetStreamSourceRect(p, streamIndex, enable, &native);
    }
    void videoProcessorSetStreamDestRect(VideoProcessor& processor, std::uint32_t streamIndex, bool enable,
                                         const Rect& rect) override {
        const RECT native = toNative(rect);
        if (auto* p = nativeOf<Win32Processor>(processor))
            context_->VideoProcessorSetStreamDestRect(p, streamIndex, enable, &native);
    }
    void videoProcessorSetOutputTargetRect(VideoProcessor& processor, bool enable,
                                           const Rect& rect) override {
        const RECT native = toNative(rect);
        if (auto* p = nativeOf<Win32Processor>(processor))
            context_->VideoProcessorSetOutputTargetRect(p, enable, &native);
    }

    HResult videoProcessorBlt(VideoProcessor& processor, VideoProcessorOutputView& view,
                              std::uint32_t outputFrame,
                              std::span<const VideoProcessorStream> streams) override {
        auto* nativeProcessor = nativeOf<Win32Processor>(processor);
        auto* nativeView = nativeOf<Win32OutputView>(view);
        if (!nativeProcessor || !nativeView) return kInvalidArg;
        std::vector<D3D11_VIDEO_PROCESSOR_STREAM> native(streams.size());
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const VideoProcessorStream& s = streams[i];
            native[i].Enable = s.enable;
            native[i].OutputIndex = s.outputIndex;
            native[i].InputFrameOrField = s.inputFrameOrField;
            native[i].pInputSurface = s.inputSurface ? nativeOf<Win32InputView>(*s.inputSurface) : nullptr;
        }
        return context_->VideoProcessorBlt(nativeProcessor, nativeView, outputFrame,
                                           static_cast<UINT>(native.size()), native.data());
    }

  private:
    ComPtr<ID3D11VideoContext> context_;
};

}  // namespace

std::shared_ptr<VideoDevice> wrapVideoDevice(ComPtr<ID3D11VideoDevice> device) {
    if (!device) return nullptr;
    return std::make_shared<Win32VideoDevice>(std::move(device));
}

std::shared_ptr<VideoContext> wrapVideoContext(ComPtr<ID3D11VideoContext> context) {
    if (!context) return nullptr;
    return std::make_shared<Win32VideoContext>(std::move(context));
}

}  // namespace agent::platform
