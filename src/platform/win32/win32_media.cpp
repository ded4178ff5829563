#include "platform/win32/win32_media.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <oleauto.h>
#include <strmif.h>
#include <wmcodecdsp.h>
#include <wrl/client.h>

// The CODECAPI_ GUIDs need the COM declarations above; ICodecAPI itself comes from strmif.h.
#include <codecapi.h>

#include <string>

#include "platform/win32/win32_graphics.h"

namespace agent::platform {

using Microsoft::WRL::ComPtr;

// The contract's numbers are the platform's own, so they pass through without translation.
static_assert(kMfNotAccepting == MF_E_NOTACCEPTING && kMfNoMoreTypes == MF_E_NO_MORE_TYPES);
static_assert(kMfNeedMoreInput == MF_E_TRANSFORM_NEED_MORE_INPUT);
static_assert(kMfStreamChange == MF_E_TRANSFORM_STREAM_CHANGE);
static_assert(kMfNoEventsAvailable == MF_E_NO_EVENTS_AVAILABLE && kMfInvalidType == MF_E_INVALIDTYPE);
static_assert(kMfAttributeNotFound == MF_E_ATTRIBUTENOTFOUND &&
              kNotSufficientBuffer == E_NOT_SUFFICIENT_BUFFER);
static_assert(kMftEnumFlagHardware == MFT_ENUM_FLAG_HARDWARE);
static_assert(kMftEnumFlagSortAndFilter == MFT_ENUM_FLAG_SORTANDFILTER);
static_assert(kMftOutputStreamProvidesSamples == MFT_OUTPUT_STREAM_PROVIDES_SAMPLES);
static_assert(kMftOutputStreamCanProvideSamples == MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES);
static_assert(kMfEventFlagNoWait == MF_EVENT_FLAG_NO_WAIT);
static_assert(kMeTransformDrainComplete == METransformDrainComplete);
static_assert(kInterlaceProgressive == MFVideoInterlace_Progressive);
static_assert(static_cast<std::uint32_t>(TransformMessage::CommandFlush) == MFT_MESSAGE_COMMAND_FLUSH);
static_assert(static_cast<std::uint32_t>(TransformMessage::CommandDrain) == MFT_MESSAGE_COMMAND_DRAIN);
static_assert(static_cast<std::uint32_t>(TransformMessage::SetD3dManager) == MFT_MESSAGE_SET_D3D_MANAGER);
static_assert(static_cast<std::uint32_t>(TransformMessage::NotifyBeginStreaming) ==
              MFT_MESSAGE_NOTIFY_BEGIN_STREAMING);
static_assert(static_cast<std::uint32_t>(TransformMessage::NotifyEndStreaming) ==
              MFT_MESSAGE_NOTIFY_END_STREAMING);
static_assert(static_cast<std::uint32_t>(TransformMessage::NotifyEndOfStream) ==
              MFT_MESSAGE_NOTIFY_END_OF_STREAM);
static_assert(static_cast<std::uint32_t>(TransformMessage::NotifyStartOfStream) ==
              MFT_MESSAGE_NOTIFY_START_OF_STREAM);
static_assert(sizeof(wchar_t) == sizeof(char16_t), "attribute strings are UTF-16 on this platform");

namespace {

// --- our keys and values as the platform's GUIDs ---

const GUID& keyGuid(Attribute key) {
    switch (key) {
        case Attribute::MajorType:
            return MF_MT_MAJOR_TYPE;
        case Attribute::Subtype:
            return MF_MT_SUBTYPE;
        case Attribute::FrameSize:
            return MF_MT_FRAME_SIZE;
        case Attribute::FrameRate:
            return MF_MT_FRAME_RATE;
        case Attribute::PixelAspectRatio:
            return MF_MT_PIXEL_ASPECT_RATIO;
        case Attribute::InterlaceMode:
            return MF_MT_INTERLACE_MODE;
        case Attribute::AvgBitrate:
            return MF_MT_AVG_BITRATE;
        case Attribute::DefaultStride:
            return MF_MT_DEFAULT_STRIDE;
        case Attribute::SampleSize:
            return MF_MT_SAMPLE_SIZE;
        case Attribute::AllSamplesIndependent:
            return MF_MT_ALL_SAMPLES_INDEPENDENT;
        case Attribute::MpegSequenceHeader:
            return MF_MT_MPEG_SEQUENCE_HEADER;
        case Attribute::LowLatency:
            return MF_LOW_LATENCY;
        case Attribute::TransformAsync:
            return MF_TRANSFORM_ASYNC;
        case Attribute::TransformAsyncUnlock:
            return MF_TRANSFORM_ASYNC_UNLOCK;
        case Attribute::FriendlyName:
            return MFT_FRIENDLY_NAME_Attribute;
        case Attribute::CleanPoint:
            return MFSampleExtension_CleanPoint;
    }
    return GUID_NULL;
}

constexpr Attribute kAllKeys[] = {
    Attribute::MajorType,          Attribute::Subtype,
    Attribute::FrameSize,          Attribute::FrameRate,
    Attribute::PixelAspectRatio,   Attribute::InterlaceMode,
    Attribute::AvgBitrate,         Attribute::DefaultStride,
    Attribute::SampleSize,         Attribute::AllSamplesIndependent,
    Attribute::MpegSequenceHeader, Attribute::LowLatency,
    Attribute::TransformAsync,     Attribute::TransformAsyncUnlock,
    Attribute::FriendlyName,       Attribute::CleanPoint,
};

const GUID& majorTypeGuid(MajorType value) {
    return value == MajorType::Video ? MFMediaType_Video : GUID_NULL;
}

MajorType majorTypeOf(const GUID& guid) {
    return guid == MFMediaType_Video ? MajorType::Video : MajorType::Other;
}

const GUID& videoFormatGuid(VideoFormat value) {
    switch (value) {
        case VideoFormat::Nv12:
            return MFVideoFormat_NV12;
        case VideoFormat::H264:
            return MFVideoFormat_H264;
        case VideoFormat::Other:
            break;
    }
    return GUID_NULL;
}

VideoFormat videoFormatOf(const GUID& guid) {
    if (guid == MFVideoFormat_NV12) return VideoFormat::Nv12;
    if (guid == MFVideoFormat_H264) return VideoFormat::H264;
    return VideoFormat::Other;
}

const GUID& categoryGuid(TransformCategory category) {
    return category == TransformCategory::VideoEncoder ? MFT_CATEGORY_VIDEO_ENCODER
                                                       : MFT_CATEGORY_VIDEO_DECODER;
}

const GUID& codecPropertyGuid(CodecProperty property) {
    switch (property) {
        case CodecProperty::LowLatencyMode:
            return CODECAPI_AVLowLatencyMode;
        case CodecProperty::CommonMeanBitRate:
            return CODECAPI_AVEncCommonMeanBitRate;
        case CodecProperty::MpvGopSize:
            return CODECAPI_AVEncMPVGOPSize;
        case CodecProperty::VideoForceKeyFrame:
            return CODECAPI_AVEncVideoForceKeyFrame;
        case CodecProperty::NumWorkerThreads:
            return CODECAPI_AVEncNumWorkerThreads;
    }
    return GUID_NULL;
}

VARIANT toVariant(const PropertyValue& value) {
    VARIANT variant;
    VariantInit(&variant);
    if (const bool* flag = std::get_if<bool>(&value)) {
        variant.vt = VT_BOOL;
        variant.boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        variant.vt = VT_UI4;
        variant.ulVal = std::get<std::uint32_t>(value);
    }
    return variant;
}

// Calls `get` with an out-parameter of the platform's type and copies the value out only on
// success, so a failed call leaves the caller's value as it was.
template <typename Native, typename Value, typename Get>
HRESULT getAs(Value& value, Get get) {
    Native native{};
    const HRESULT hr = get(&native);
    if (SUCCEEDED(hr)) value = static_cast<Value>(native);
    return hr;
}

// --- attribute stores ---

// Every attribute operation forwarded to an IMFAttributes; Base is the contract class the
// platform object also is (a store, a sample, an activation object).
template <typename Base>
class NativeAttributes : public Base {
  public:
    explicit NativeAttributes(ComPtr<IMFAttributes> attributes) : attributes_(std::move(attributes)) {}

    HResult getUint32(Attribute key, std::uint32_t& value) override {
        return getAs<UINT32>(value,
                             [&](UINT32* native) { return attributes_->GetUINT32(keyGuid(key), native); });
    }
    HResult setUint32(Attribute key, std::uint32_t value) override {
        return attributes_->SetUINT32(keyGuid(key), value);
    }
    HResult getUint64(Attribute key, std::uint64_t& value) override {
        return getAs<UINT64>(value,
                             [&](UINT64* native) { return attributes_->GetUINT64(keyGuid(key), native); });
    }
    HResult setUint64(Attribute key, std::uint64_t value) override {
        return attributes_->SetUINT64(keyGuid(key), value);
    }
    HResult getGuid(Attribute key, MajorType& value) override {
        GUID native{};
        const HRESULT hr = attributes_->GetGUID(keyGuid(key), &native);
        if (SUCCEEDED(hr)) value = majorTypeOf(native);
        return hr;
    }
    HResult getGuid(Attribute key, VideoFormat& value) override {
        GUID native{};
        const HRESULT hr = attributes_->GetGUID(keyGuid(key), &native);
        if (SUCCEEDED(hr)) value = videoFormatOf(native);
        return hr;
    }
    HResult setGuid(Attribute key, MajorType value) override {
        if (value == MajorType::Other) return E_INVALIDARG;
        return attributes_->SetGUID(keyGuid(key), majorTypeGuid(value));
    }
    HResult setGuid(Attribute key, VideoFormat value) override {
        if (value == VideoFormat::Other) return E_INVALIDARG;
        return attributes_->SetGUID(keyGuid(key), videoFormatGuid(value));
    }
    HResult getBlobSize(Attribute key, std::uint32_t& size) override {
        return getAs<UINT32>(size,
                             [&](UINT32* native) { return attributes_->GetBlobSize(keyGuid(key), native); });
    }
    HResult getBlob(Attribute key, std::span<std::uint8_t> buffer, std::uint32_t& blobSize) override {
        return getAs<UINT32>(blobSize, [&](UINT32* native) {
            return attributes_->GetBlob(keyGuid(key), buffer.data(), static_cast<UINT32>(buffer.size()),
                                        native);
        });
    }
    HResult setBlob(Attribute key, std::span<const std::uint8_t> value) override {
        return attributes_->SetBlob(keyGuid(key), value.data(), static_cast<UINT32>(value.size()));
    }
    HResult getAllocatedString(Attribute key, std::u16string& value) override {
        LPWSTR text = nullptr;
        UINT32 length = 0;
        const HRESULT hr = attributes_->GetAllocatedString(keyGuid(key), &text, &length);
        if (SUCCEEDED(hr) && text) value.assign(reinterpret_cast<const char16_t*>(text), length);
        CoTaskMemFree(text);
        return hr;
    }
    HResult setString(Attribute key, std::u16string_view value) override {
        const std::wstring text(value.begin(), value.end());
        return attributes_->SetString(keyGuid(key), text.c_str());
    }

  protected:
    IMFAttributes* attributes() const { return attributes_.Get(); }

  private:
    ComPtr<IMFAttributes> attributes_;
};

// A media type read from the platform keeps the native type it came from, so that the items
// our keys do not name survive when it is handed back.
class Win32MediaType final : public MediaType {
  public:
    explicit Win32MediaType(ComPtr<IMFMediaType> origin) : origin_(std::move(origin)) {}
    IMFMediaType* origin() const { return origin_.Get(); }

  private:
    ComPtr<IMFMediaType> origin_;
};

// Copies the items our keys name, each by the kind the platform holds it as.
void readItems(IMFAttributes& native, AttributeStore& into) {
    NativeAttributes<AttributeStore> from{ComPtr<IMFAttributes>(&native)};
    for (const Attribute key : kAllKeys) {
        MF_ATTRIBUTE_TYPE type{};
        if (FAILED(native.GetItemType(keyGuid(key), &type))) continue;
        if (type == MF_ATTRIBUTE_UINT32) {
            std::uint32_t value = 0;
            if (SUCCEEDED(from.getUint32(key, value))) into.setUint32(key, value);
        } else if (type == MF_ATTRIBUTE_UINT64) {
            std::uint64_t value = 0;
            if (SUCCEEDED(from.getUint64(key, value))) into.setUint64(key, value);
        } else if (type == MF_ATTRIBUTE_GUID && key == Attribute::MajorType) {
            MajorType value{};
            if (SUCCEEDED(from.getGuid(key, value))) into.setGuid(key, value);
        } else if (type == MF_ATTRIBUTE_GUID) {
            VideoFormat value{};
            if (SUCCEEDED(from.getGuid(key, value))) into.setGuid(key, value);
        } else if (type == MF_ATTRIBUTE_BLOB) {
            std::uint32_t size = 0;
            if (FAILED(from.getBlobSize(key, size))) continue;
            Blob value(size);
            if (SUCCEEDED(from.getBlob(key, value, size))) into.setBlob(key, value);
        } else if (type == MF_ATTRIBUTE_STRING) {
            std::u16string value;
            if (SUCCEEDED(from.getAllocatedString(key, value))) into.setString(key, value);
        }
    }
}

HResult writeItems(const AttributeStore& from, IMFAttributes& native) {
    NativeAttributes<AttributeStore> to{ComPtr<IMFAttributes>(&native)};
    for (const auto& [key, value] : from.items()) {
        HResult hr = S_OK;
        if (const auto* u32 = std::get_if<std::uint32_t>(&value)) hr = to.setUint32(key, *u32);
        if (const auto* u64 = std::get_if<std::uint64_t>(&value)) hr = to.setUint64(key, *u64);
        if (const auto* major = std::get_if<MajorType>(&value)) hr = to.setGuid(key, *major);
        if (const auto* format = std::get_if<VideoFormat>(&value)) hr = to.setGuid(key, *format);
        if (const auto* blob = std::get_if<Blob>(&value)) hr = to.setBlob(key, *blob);
        if (const auto* text = std::get_if<std::u16string>(&value)) hr = to.setString(key, *text);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The platform type for a contract type: the origin's items, then ours over them.
HResult nativeType(const MediaType& type, ComPtr<IMFMediaType>& native) {
    HRESULT hr = MFCreateMediaType(native.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (const auto* read = dynamic_cast<const Win32MediaType*>(&type); read && read->origin()) {
        hr = read->origin()->CopyAllItems(native.Get());
        if (FAILED(hr)) return hr;
    }
    return writeItems(type, *native.Get());
}

std::shared_ptr<MediaType> wrapType(ComPtr<IMFMediaType> native) {
    if (!native) return nullptr;
    auto type = std::make_shared<Win32MediaType>(native);
    readItems(*native.Get(), *type);
    return type;
}

class Win32AttributeStore final : public NativeAttributes<AttributeStore> {
  public:
    using NativeAttributes::NativeAttributes;
};

// --- buffers and samples ---

class Win32MediaBuffer final : public MediaBuffer {
  public:
    explicit Win32MediaBuffer(ComPtr<IMFMediaBuffer> buffer) : buffer_(std::move(buffer)) {}
    HResult lock(std::uint8_t*& data, std::uint32_t& maxLength, std::uint32_t& currentLength) override {
        BYTE* bytes = nullptr;
        DWORD max = 0;
        DWORD current = 0;
        const HRESULT hr = buffer_->Lock(&bytes, &max, &current);
        if (SUCCEEDED(hr)) data = bytes, maxLength = max, currentLength = current;
        return hr;
    }
    HResult unlock() override { return buffer_->Unlock(); }
    HResult getCurrentLength(std::uint32_t& length) override {
        return getAs<DWORD>(length, [&](DWORD* native) { return buffer_->GetCurrentLength(native); });
    }
    HResult setCurrentLength(std::uint32_t length) override { return buffer_->SetCurrentLength(length); }
    HResult getMaxLength(std::uint32_t& length) override {
        return getAs<DWORD>(length, [&](DWORD* native) { return buffer_->GetMaxLength(native); });
    }
    IMFMediaBuffer* native() const { return buffer_.Get(); }

  private:
    ComPtr<IMFMediaBuffer> buffer_;
};

std::shared_ptr<MediaBuffer> wrapBuffer(ComPtr<IMFMediaBuffer> buffer) {
    return buffer ? std::make_shared<Win32MediaBuffer>(std::move(buffer)) : nullptr;
}

class Win32Sample final : public NativeAttributes<Sample> {
  public:
    explicit Win32Sample(ComPtr<IMFSample> sample) : NativeAttributes(sample), sample_(std::move(sample)) {}

    HResult addBuffer(std::shared_ptr<MediaBuffer> buffer) override {
        const auto* native = dynamic_cast<const Win32MediaBuffer*>(buffer.get());
        return native ? sample_->AddBuffer(native->native()) : E_INVALIDARG;
    }
    HResult getBufferCount(std::uint32_t& count) override {
        return getAs<DWORD>(count, [&](DWORD* native) { return sample_->GetBufferCount(native); });
    }
    HResult getBufferByIndex(std::uint32_t index, std::shared_ptr<MediaBuffer>& buffer) override {
        ComPtr<IMFMediaBuffer> native;
        const HRESULT hr = sample_->GetBufferByIndex(index, &native);
        if (SUCCEEDED(hr)) buffer = wrapBuffer(std::move(native));
        return hr;
    }
    HResult convertToContiguousBuffer(std::shared_ptr<MediaBuffer>& buffer) override {
        ComPtr<IMFMediaBuffer> native;
        const HRESULT hr = sample_->ConvertToContiguousBuffer(&native);
        if (SUCCEEDED(hr)) buffer = wrapBuffer(std::move(native));
        return hr;
    }
    HResult setSampleTime(std::int64_t time) override { return sample_->SetSampleTime(time); }
    HResult getSampleTime(std::int64_t& time) override {
        return getAs<LONGLONG>(time, [&](LONGLONG* native) { return sample_->GetSampleTime(native); });
    }
    HResult setSampleDuration(std::int64_t duration) override { return sample_->SetSampleDuration(duration); }
    HResult getSampleDuration(std::int64_t& duration) override {
        return getAs<LONGLONG>(duration,
                               [&](LONGLONG* native) { return sample_->GetSampleDuration(native); });
    }
    IMFSample* native() const { return sample_.Get(); }

  private:
    ComPtr<IMFSample> sample_;
};

std::shared_ptr<Sample> wrapSample(ComPtr<IMFSample> sample) {
    return sample ? std::make_shared<Win32Sample>(std::move(sample)) : nullptr;
}

IMFSample* nativeSample(Sample* sample) {
    const auto* native = dynamic_cast<const Win32Sample*>(sample);
    return native ? native->native() : nullptr;
}

// --- device manager, codec properties, events ---

class Win32DeviceManager final : public DxgiDeviceManager {
  public:
    explicit Win32DeviceManager(ComPtr<IMFDXGIDeviceManager> manager) : manager_(std::move(manager)) {}
    HResult resetDevice(const std::shared_ptr<Device>& device, std::uint32_t resetToken) override {
        ID3D11Device* native = device ? nativeDevice(*device) : nullptr;
        return native ? manager_->ResetDevice(native, resetToken) : E_INVALIDARG;
    }
    IMFDXGIDeviceManager* native() const { return manager_.Get(); }

  private:
    ComPtr<IMFDXGIDeviceManager> manager_;
};

class Win32CodecApi final : public CodecApi {
  public:
    explicit Win32CodecApi(ComPtr<ICodecAPI> codec) : codec_(std::move(codec)) {}
    HResult setValue(CodecProperty property, const PropertyValue& value) override {
        VARIANT variant = toVariant(value);
        return codec_->SetValue(&codecPropertyGuid(property), &variant);
    }

  private:
    ComPtr<ICodecAPI> codec_;
};

class Win32MediaEvent final : public MediaEvent {
  public:
    explicit Win32MediaEvent(ComPtr<IMFMediaEvent> event) : event_(std::move(event)) {}
    HResult getType(std::uint32_t& type) override {
        return getAs<MediaEventType>(type, [&](MediaEventType* native) { return event_->GetType(native); });
    }

  private:
    ComPtr<IMFMediaEvent> event_;
};

class Win32EventGenerator final : public MediaEventGenerator {
  public:
    explicit Win32EventGenerator(ComPtr<IMFMediaEventGenerator> generator)
        : generator_(std::move(generator)) {}
    HResult getEvent(std::uint32_t flags, std::shared_ptr<MediaEvent>& event) override {
        ComPtr<IMFMediaEvent> native;
        const HRESULT hr = generator_->GetEvent(flags, &native);
        if (SUCCEEDED(hr) && native) event = std::make_shared<Win32MediaEvent>(std::move(native));
        return hr;
    }

  private:
    ComPtr<IMFMediaEventGenerator> generator_;
};

class Win32Collection final : public Collection {
  public:
    explicit Win32Collection(ComPtr<IMFCollection> collection) : collection_(std::move(collection)) {}

  private:
    ComPtr<IMFCollection> collection_;
};

// --- the transform ---

class Win32Transform final : public Transform {
  public:
    explicit Win32Transform(ComPtr<IMFTransform> transform) : transform_(std::move(transform)) {}

    HResult getAttributes(std::shared_ptr<AttributeStore>& attributes) override {
        ComPtr<IMFAttributes> native;
        const HRESULT hr = transform_->GetAttributes(&native);
        if (SUCCEEDED(hr) && native) attributes = std::make_shared<Win32AttributeStore>(std::move(native));
        return hr;
    }
    std::shared_ptr<CodecApi> queryCodecApi() override {
        ComPtr<ICodecAPI> codec;
        // __uuidof(ICodecAPI) does not link with mingw-w64; the IID symbol does.
        if (FAILED(transform_->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(codec.GetAddressOf()))))
            return nullptr;
        return std::make_shared<Win32CodecApi>(std::move(codec));
    }
    std::shared_ptr<MediaEventGenerator> queryMediaEventGenerator() override {
        ComPtr<IMFMediaEventGenerator> generator;
        if (FAILED(transform_->QueryInterface(IID_IMFMediaEventGenerator,
                                              reinterpret_cast<void**>(generator.GetAddressOf()))))
            return nullptr;
        return std::make_shared<Win32EventGenerator>(std::move(generator));
    }

    HResult setInputType(std::uint32_t stream, const MediaType& type, std::uint32_t flags) override {
        ComPtr<IMFMediaType> native;
        const HRESULT hr = nativeType(type, native);
        return FAILED(hr) ? hr : transform_->SetInputType(stream, native.Get(), flags);
    }
    HResult setOutputType(std::uint32_t stream, const MediaType& type, std::uint32_t flags) override {
        ComPtr<IMFMediaType> native;
        const HRESULT hr = nativeType(type, native);
        return FAILED(hr) ? hr : transform_->SetOutputType(stream, native.Get(), flags);
    }
    HResult getOutputAvailableType(std::uint32_t stream, std::uint32_t index,
                                   std::shared_ptr<MediaType>& type) override {
        ComPtr<IMFMediaType> native;
        const HRESULT hr = transform_->GetOutputAvailableType(stream, index, &native);
        if (SUCCEEDED(hr)) type = wrapType(std::move(native));
        return hr;
    }
    HResult getOutputCurrentType(std::uint32_t stream, std::shared_ptr<MediaType>& type) override {
        ComPtr<IMFMediaType> native;
        const HRESULT hr = transform_->GetOutputCurrentType(stream, &native);
        if (SUCCEEDED(hr)) type = wrapType(std::move(native));
        return hr;
    }
    HResult getOutputStreamInfo(std::uint32_t stream, OutputStreamInfo& info) override {
        MFT_OUTPUT_STREAM_INFO native{};
        const HRESULT hr = transform_->GetOutputStreamInfo(stream, &native);
        if (SUCCEEDED(hr)) info = OutputStreamInfo{native.dwFlags, native.cbSize, native.cbAlignment};
        return hr;
    }

    HResult processMessage(TransformMessage message, DxgiDeviceManager* manager) override {
        ULONG_PTR parameter = 0;
        if (manager) {
            const auto* native = dynamic_cast<const Win32DeviceManager*>(manager);
            if (!native) return E_INVALIDARG;
            parameter = reinterpret_cast<ULONG_PTR>(native->native());
        }
        return transform_->ProcessMessage(static_cast<MFT_MESSAGE_TYPE>(message), parameter);
    }
    HResult processInput(std::uint32_t stream, Sample& sample, std::uint32_t flags) override {
        IMFSample* native = nativeSample(&sample);
        return native ? transform_->ProcessInput(stream, native, flags) : E_INVALIDARG;
    }
    HResult processOutput(std::uint32_t flags, std::span<OutputDataBuffer> buffers,
                          std::uint32_t& status) override;

  private:
    ComPtr<IMFTransform> transform_;
};

// The records go out with the caller's samples; a sample the transform provides and an event
// collection come back owned by the caller, so they are taken over without another reference.
HResult Win32Transform::processOutput(std::uint32_t flags, std::span<OutputDataBuffer> buffers,
                                      std::uint32_t& status) {
    std::vector<MFT_OUTPUT_DATA_BUFFER> native(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        native[i].dwStreamID = buffers[i].streamId;
        native[i].pSample = nativeSample(buffers[i].sample.get());
        native[i].dwStatus = buffers[i].status;
        native[i].pEvents = nullptr;
        if (buffers[i].sample && !native[i].pSample) return E_INVALIDARG;
    }
    DWORD nativeStatus = 0;
    const HRESULT hr =
        transform_->ProcessOutput(flags, static_cast<DWORD>(native.size()), native.data(), &nativeStatus);
    status = nativeStatus;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].status = native[i].dwStatus;
        if (native[i].pSample && native[i].pSample != nativeSample(buffers[i].sample.get())) {
            ComPtr<IMFSample> provided;
            provided.Attach(native[i].pSample);
            buffers[i].sample = wrapSample(std::move(provided));
        }
        if (native[i].pEvents) {
            ComPtr<IMFCollection> events;
            events.Attach(native[i].pEvents);
            buffers[i].events = std::make_shared<Win32Collection>(std::move(events));
        }
    }
    return hr;
}

class Win32Activate final : public NativeAttributes<Activate> {
  public:
    explicit Win32Activate(ComPtr<IMFActivate> activate)
        : NativeAttributes(activate), activate_(std::move(activate)) {}
    HResult activateObject(std::shared_ptr<Transform>& transform) override {
        ComPtr<IMFTransform> native;
        const HRESULT hr =
            activate_->ActivateObject(IID_IMFTransform, reinterpret_cast<void**>(native.GetAddressOf()));
        if (SUCCEEDED(hr) && native) transform = std::make_shared<Win32Transform>(std::move(native));
        return hr;
    }

  private:
    ComPtr<IMFActivate> activate_;
};

MFT_REGISTER_TYPE_INFO nativeTypeInfo(const RegisterTypeInfo& info) {
    return MFT_REGISTER_TYPE_INFO{majorTypeGuid(info.majorType), videoFormatGuid(info.subtype)};
}

}  // namespace

// --- the free functions ---

HResult Win32Media::createTransform(TransformClass transformClass, std::shared_ptr<Transform>& transform) {
    const CLSID& clsid =
        transformClass == TransformClass::H264Encoder ? CLSID_CMSH264EncoderMFT : CLSID_CMSH264DecoderMFT;
    ComPtr<IMFTransform> native;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMFTransform,
                                        reinterpret_cast<void**>(native.GetAddressOf()));
    if (SUCCEEDED(hr) && native) transform = std::make_shared<Win32Transform>(std::move(native));
    return hr;
}

HResult Win32Media::enumTransforms(TransformCategory category, std::uint32_t flags,
                                   const RegisterTypeInfo* inputType, const RegisterTypeInfo* outputType,
                                   std::vector<std::shared_ptr<Activate>>& activates) {
    MFT_REGISTER_TYPE_INFO input{};
    MFT_REGISTER_TYPE_INFO output{};
    if (inputType) input = nativeTypeInfo(*inputType);
    if (outputType) output = nativeTypeInfo(*outputType);
    IMFActivate** array = nullptr;
    UINT32 count = 0;
    const HRESULT hr = MFTEnumEx(categoryGuid(category), flags, inputType ? &input : nullptr,
                                 outputType ? &output : nullptr, &array, &count);
    activates.clear();
    if (SUCCEEDED(hr)) {
        // Each entry's reference is taken over; the array itself goes back to COM.
        for (UINT32 i = 0; i < count; ++i) {
            ComPtr<IMFActivate> activate;
            activate.Attach(array[i]);
            if (activate) activates.push_back(std::make_shared<Win32Activate>(std::move(activate)));
        }
    }
    CoTaskMemFree(array);
    return hr;
}

HResult Win32Media::createMediaType(std::shared_ptr<MediaType>& type) {
    // The type stays a value until a transform takes it; MFCreateMediaType happens then.
    type = std::make_shared<MediaType>();
    return S_OK;
}

HResult Win32Media::createSample(std::shared_ptr<Sample>& sample) {
    ComPtr<IMFSample> native;
    const HRESULT hr = MFCreateSample(&native);
    if (SUCCEEDED(hr)) sample = wrapSample(std::move(native));
    return hr;
}

HResult Win32Media::createMemoryBuffer(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer) {
    ComPtr<IMFMediaBuffer> native;
    const HRESULT hr = MFCreateMemoryBuffer(maxLength, &native);
    if (SUCCEEDED(hr)) buffer = wrapBuffer(std::move(native));
    return hr;
}

HResult Win32Media::createDxgiSurfaceBuffer(const std::shared_ptr<Texture2D>& texture,
                                            std::uint32_t subresource, bool bottomUp,
                                            std::shared_ptr<MediaBuffer>& buffer) {
    ID3D11Texture2D* native = texture ? nativeTexture(*texture) : nullptr;
    if (!native) return E_INVALIDARG;
    ComPtr<IMFMediaBuffer> created;
    const HRESULT hr =
        MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, native, subresource, bottomUp, &created);
    if (SUCCEEDED(hr)) buffer = wrapBuffer(std::move(created));
    return hr;
}

HResult Win32Media::createDxgiDeviceManager(std::uint32_t& resetToken,
                                            std::shared_ptr<DxgiDeviceManager>& manager) {
    UINT token = 0;
    ComPtr<IMFDXGIDeviceManager> native;
    const HRESULT hr = MFCreateDXGIDeviceManager(&token, &native);
    if (SUCCEEDED(hr) && native) {
        resetToken = token;
        manager = std::make_shared<Win32DeviceManager>(std::move(native));
    }
    return hr;
}

}  // namespace agent::platform
