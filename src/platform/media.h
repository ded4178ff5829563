// The Media Foundation calls the system makes, one operation per platform call: transforms
// created by class or found by enumeration, media types, samples and buffers, the DXGI device
// manager, codec properties and the event queue of an asynchronous transform.
// Objects are held by std::shared_ptr; dropping the last reference is the platform's Release.
// "QueryInterface for X" is queryX(), which returns null when the object has no such interface.
// Every object is used only by the thread that created it; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "platform/graphics.h"
#include "platform/media_attributes.h"
#include "platform/result.h"

namespace agent::platform {

// The codec transforms created by class identifier (CoCreateInstance, CLSCTX_INPROC_SERVER,
// IID_IMFTransform).
enum class TransformClass : std::uint32_t {
    H264Encoder,  // CLSID_CMSH264EncoderMFT, the software encoder
    H264Decoder,  // CLSID_CMSH264DecoderMFT
};

// MFT_CATEGORY_* of MFTEnumEx.
enum class TransformCategory : std::uint32_t { VideoEncoder, VideoDecoder };

// MFT_ENUM_FLAG values.
inline constexpr std::uint32_t kMftEnumFlagHardware = 0x4;
inline constexpr std::uint32_t kMftEnumFlagSortAndFilter = 0x40;

// MFT_REGISTER_TYPE_INFO.
struct RegisterTypeInfo {
    MajorType majorType = MajorType::Video;
    VideoFormat subtype = VideoFormat::Other;
};

// MFT_MESSAGE_TYPE, at the platform's values.
enum class TransformMessage : std::uint32_t {
    CommandFlush = 0x0,
    CommandDrain = 0x1,
    SetD3dManager = 0x2,
    NotifyBeginStreaming = 0x10000000,
    NotifyEndStreaming = 0x10000001,
    NotifyEndOfStream = 0x10000002,
    NotifyStartOfStream = 0x10000003,
};

// MFT_OUTPUT_STREAM_INFO and its flags.
inline constexpr std::uint32_t kMftOutputStreamProvidesSamples = 0x100;
inline constexpr std::uint32_t kMftOutputStreamCanProvideSamples = 0x200;
struct OutputStreamInfo {
    std::uint32_t flags = 0;
    std::uint32_t size = 0;  // cbSize: the smallest buffer one output needs
    std::uint32_t alignment = 0;
};

// ICodecAPI properties (CODECAPI_*) and their VARIANT values: VT_BOOL or VT_UI4.
enum class CodecProperty : std::uint32_t {
    LowLatencyMode,      // CODECAPI_AVLowLatencyMode, bool
    CommonMeanBitRate,   // CODECAPI_AVEncCommonMeanBitRate, u32 bits per second
    MpvGopSize,          // CODECAPI_AVEncMPVGOPSize, u32 frames
    VideoForceKeyFrame,  // CODECAPI_AVEncVideoForceKeyFrame, bool
    NumWorkerThreads,    // CODECAPI_AVEncNumWorkerThreads, u32 threads, 0 the encoder's choice
};
using PropertyValue = std::variant<bool, std::uint32_t>;

// MF_EVENT_FLAG_NO_WAIT for MediaEventGenerator::getEvent.
inline constexpr std::uint32_t kMfEventFlagNoWait = 0x1;

// IMFMediaBuffer: a memory buffer or a DXGI surface buffer.
class MediaBuffer {
  public:
    virtual ~MediaBuffer() = default;
    // The bytes stay valid until unlock().
    virtual HResult lock(std::uint8_t*& data, std::uint32_t& maxLength, std::uint32_t& currentLength) = 0;
    virtual HResult unlock() = 0;
    virtual HResult getCurrentLength(std::uint32_t& length) = 0;
    virtual HResult setCurrentLength(std::uint32_t length) = 0;
    virtual HResult getMaxLength(std::uint32_t& length) = 0;
};

// Sample times and durations count 100-ns units, this many to the second.
inline constexpr std::int64_t kTicksPerSecond = 10'000'000;

// IMFSample. Its attributes (Attribute::CleanPoint) are those of the store it is.
class Sample : public AttributeStore {
  public:
    virtual HResult addBuffer(std::shared_ptr<MediaBuffer> buffer) = 0;
    virtual HResult getBufferCount(std::uint32_t& count) = 0;
    virtual HResult getBufferByIndex(std::uint32_t index, std::shared_ptr<MediaBuffer>& buffer) = 0;
    // One buffer holding the bytes of all; the sample's only buffer when it has one.
    virtual HResult convertToContiguousBuffer(std::shared_ptr<MediaBuffer>& buffer) = 0;
    // Times in 100-ns units (kTicksPerSecond).
    virtual HResult setSampleTime(std::int64_t time) = 0;
    virtual HResult getSampleTime(std::int64_t& time) = 0;
    virtual HResult setSampleDuration(std::int64_t duration) = 0;
    virtual HResult getSampleDuration(std::int64_t& duration) = 0;
};

// IMFMediaType: a plain value bag. A backend may derive from it to remember the platform type
// it was read from, so that items the system does not name survive a round trip.
class MediaType : public AttributeStore {};

// IMFCollection, as handed back in an output record; the system only releases it.
class Collection {
  public:
    virtual ~Collection() = default;
};

// MFT_OUTPUT_DATA_BUFFER.
struct OutputDataBuffer {
    std::uint32_t streamId = 0;
    std::shared_ptr<Sample> sample;  // the caller's, or the transform's when it provides samples
    std::uint32_t status = 0;
    std::shared_ptr<Collection> events;
};

// IMFDXGIDeviceManager.
class DxgiDeviceManager {
  public:
    virtual ~DxgiDeviceManager() = default;
    virtual HResult resetDevice(const std::shared_ptr<Device>& device, std::uint32_t resetToken) = 0;
};

// ICodecAPI.
class CodecApi {
  public:
    virtual ~CodecApi() = default;
    virtual HResult setValue(CodecProperty property, const PropertyValue& value) = 0;
};

// MediaEventType values the system looks for.
inline constexpr std::uint32_t kMeTransformDrainComplete = 603;  // METransformDrainComplete

// IMFMediaEvent. The system drops events without reading them, but for the end of a drain.
class MediaEvent {
  public:
    virtual ~MediaEvent() = default;
    virtual HResult getType(std::uint32_t& type) = 0;
};

// IMFMediaEventGenerator.
class MediaEventGenerator {
  public:
    virtual ~MediaEventGenerator() = default;
    // With kMfEventFlagNoWait: kMfNoEventsAvailable when the queue is empty.
    virtual HResult getEvent(std::uint32_t flags, std::shared_ptr<MediaEvent>& event) = 0;
};

// IMFTransform.
class Transform {
  public:
    virtual ~Transform() = default;
    // The transform's own store: writes reach the transform.
    virtual HResult getAttributes(std::shared_ptr<AttributeStore>& attributes) = 0;
    virtual std::shared_ptr<CodecApi> queryCodecApi() = 0;
    virtual std::shared_ptr<MediaEventGenerator> queryMediaEventGenerator() = 0;

    // Types: failure means the type was refused. kMfNoMoreTypes past the last offered type.
    virtual HResult setInputType(std::uint32_t stream, const MediaType& type, std::uint32_t flags) = 0;
    virtual HResult setOutputType(std::uint32_t stream, const MediaType& type, std::uint32_t flags) = 0;
    virtual HResult getOutputAvailableType(std::uint32_t stream, std::uint32_t index,
                                           std::shared_ptr<MediaType>& type) = 0;
    virtual HResult getOutputCurrentType(std::uint32_t stream, std::shared_ptr<MediaType>& type) = 0;
    virtual HResult getOutputStreamInfo(std::uint32_t stream, OutputStreamInfo& info) = 0;

    // `manager` is the parameter of SetD3dManager (null unbinds); every other message takes none.
    virtual HResult processMessage(TransformMessage message, DxgiDeviceManager* manager) = 0;
    // kMfNotAccepting: output must be taken before this input is offered again.
    virtual HResult processInput(std::uint32_t stream, Sample& sample, std::uint32_t flags) = 0;
    // kMfNeedMoreInput when nothing is ready, kMfStreamChange when the output type changed;
    // on success each record's sample holds one output.
    virtual HResult processOutput(std::uint32_t flags, std::span<OutputDataBuffer> buffers,
                                  std::uint32_t& status) = 0;
};

// IMFActivate, found by enumeration; its attributes carry Attribute::FriendlyName.
class Activate : public AttributeStore {
  public:
    virtual HResult activateObject(std::shared_ptr<Transform>& transform) = 0;
};

// The free functions of Media Foundation and the codec classes.
class Media {
  public:
    virtual ~Media() = default;
    // CoCreateInstance; kClassNotRegistered where the codec is not installed.
    virtual HResult createTransform(TransformClass transformClass, std::shared_ptr<Transform>& transform) = 0;
    // MFTEnumEx; the activation objects in the platform's order (an empty list is success).
    virtual HResult enumTransforms(TransformCategory category, std::uint32_t flags,
                                   const RegisterTypeInfo* inputType, const RegisterTypeInfo* outputType,
                                   std::vector<std::shared_ptr<Activate>>& activates) = 0;
    virtual HResult createMediaType(std::shared_ptr<MediaType>& type) = 0;
    virtual HResult createSample(std::shared_ptr<Sample>& sample) = 0;
    virtual HResult createMemoryBuffer(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer) = 0;
    // MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, ...): wraps the texture without a copy.
    virtual HResult createDxgiSurfaceBuffer(const std::shared_ptr<Texture2D>& texture,
                                            std::uint32_t subresource, bool bottomUp,
                                            std::shared_ptr<MediaBuffer>& buffer) = 0;
    virtual HResult createDxgiDeviceManager(std::uint32_t& resetToken,
                                            std::shared_ptr<DxgiDeviceManager>& manager) = 0;
};

}  // namespace agent::platform
