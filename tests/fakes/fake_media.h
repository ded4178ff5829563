// Scriptable doubles of the Media Foundation contract. Each double answers with the results a
// test chose, records the calls it receives, and writes a line per call into a shared
// MediaCallLog so that tests can check the order of calls across objects.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media.h"

namespace agent::fakes {

namespace pf = agent::platform;

// Calls in the order they happened, as "<object label>.<operation>", e.g. "software.setOutputType".
struct MediaCallLog {
    std::vector<std::string> entries;
    void add(const std::string& label, const std::string& call) { entries.push_back(label + "." + call); }
    // The entries that start with `label` + ".", in order.
    std::vector<std::string> of(const std::string& label) const;
};

// A memory buffer: `bytes` has the maximum length; lock gives its start.
class FakeMemoryBuffer : public pf::MediaBuffer {
  public:
    explicit FakeMemoryBuffer(std::uint32_t maxLength) : bytes(maxLength) {}
    pf::HResult lock(std::uint8_t*& data, std::uint32_t& maxLength, std::uint32_t& currentLength) override;
    pf::HResult unlock() override;
    pf::HResult getCurrentLength(std::uint32_t& length) override;
    pf::HResult setCurrentLength(std::uint32_t length) override;
    pf::HResult getMaxLength(std::uint32_t& length) override;

    // The current-length bytes.
    std::vector<std::uint8_t> content() const;

    std::vector<std::uint8_t> bytes;
    std::uint32_t currentLength = 0;
    pf::HResult lockResult = pf::kOk;
    int locks = 0;
    int unlocks = 0;
};

// A DXGI surface buffer: remembers the texture it wraps.
class FakeSurfaceBuffer : public pf::MediaBuffer {
  public:
    pf::HResult lock(std::uint8_t*& data, std::uint32_t& maxLength, std::uint32_t& currentLength) override;
    pf::HResult unlock() override { return pf::kOk; }
    pf::HResult getCurrentLength(std::uint32_t& length) override;
    pf::HResult setCurrentLength(std::uint32_t length) override;
    pf::HResult getMaxLength(std::uint32_t& length) override;

    std::shared_ptr<pf::Texture2D> texture;
    std::uint32_t subresource = 0;
    bool bottomUp = false;
    std::uint32_t currentLength = 0;
    int setCurrentLengthCalls = 0;
};

class FakeSample : public pf::Sample {
  public:
    pf::HResult addBuffer(std::shared_ptr<pf::MediaBuffer> buffer) override;
    pf::HResult getBufferCount(std::uint32_t& count) override;
    pf::HResult getBufferByIndex(std::uint32_t index, std::shared_ptr<pf::MediaBuffer>& buffer) override;
    // The only buffer when there is one; otherwise a new memory buffer holding all of them.
    pf::HResult convertToContiguousBuffer(std::shared_ptr<pf::MediaBuffer>& buffer) override;
    pf::HResult setSampleTime(std::int64_t time) override;
    pf::HResult getSampleTime(std::int64_t& time) override;
    pf::HResult setSampleDuration(std::int64_t duration) override;
    pf::HResult getSampleDuration(std::int64_t& duration) override;

    // A sample holding one memory buffer with these bytes, as a transform hands out.
    static std::shared_ptr<FakeSample> holding(const std::vector<std::uint8_t>& bytes, bool cleanPoint);

    std::vector<std::shared_ptr<pf::MediaBuffer>> buffers;
    std::int64_t time = -1;  // -1 until set
    std::int64_t duration = -1;
    pf::HResult contiguousResult = pf::kOk;
};

class FakeCodecApi : public pf::CodecApi {
  public:
    FakeCodecApi(MediaCallLog* log, std::string label) : log_(log), label_(std::move(label)) {}
    pf::HResult setValue(pf::CodecProperty property, const pf::PropertyValue& value) override;

    std::vector<std::pair<pf::CodecProperty, pf::PropertyValue>> values;
    pf::HResult result = pf::kOk;                      // what every property answers
    std::map<pf::CodecProperty, pf::HResult> results;  // but these

  private:
    MediaCallLog* log_;
    std::string label_;
};

class FakeMediaEvent : public pf::MediaEvent {
  public:
    explicit FakeMediaEvent(std::uint32_t type = 0) : type_(type) {}
    pf::HResult getType(std::uint32_t& type) override {
        type = type_;
        return pf::kOk;
    }

  private:
    std::uint32_t type_;
};

// An event queue: `queued` events are handed out one per getEvent, then kMfNoEventsAvailable
// (or `failure` once it is set and the queue is empty). The events have the types of `types`,
// from the front, then type 0.
class FakeEventGenerator : public pf::MediaEventGenerator {
  public:
    pf::HResult getEvent(std::uint32_t flags, std::shared_ptr<pf::MediaEvent>& event) override;

    int queued = 0;
    std::deque<std::uint32_t> types;
    pf::HResult failure = pf::kOk;
    int calls = 0;
    int handedOut = 0;
    std::vector<std::uint32_t> flagsSeen;
};

class FakeDeviceManager : public pf::DxgiDeviceManager {
  public:
    FakeDeviceManager(MediaCallLog* log, std::uint32_t token) : token(token), log_(log) {}
    pf::HResult resetDevice(const std::shared_ptr<pf::Device>& device, std::uint32_t resetToken) override;

    std::uint32_t token;
    pf::HResult resetResult = pf::kOk;
    std::shared_ptr<pf::Device> device;
    std::vector<std::uint32_t> tokensSeen;

  private:
    MediaCallLog* log_;
};

// One answer of processOutput.
struct OutputStep {
    pf::HResult result = pf::kOk;
    std::vector<std::uint8_t> bytes;  // on success: the output written into the sample
    bool cleanPoint = false;
    bool noSample = false;         // on success: hand back a record without a sample
    bool withEvents = false;       // on success: return an event collection in the record
    std::function<void()> before;  // runs before the answer (e.g. to change the current type)
};

// One call of processInput as the transform saw it. Nothing of the sample is kept alive.
struct InputRecord {
    std::uint32_t bufferCount = 0;
    std::vector<std::uint8_t> bytes;         // the first buffer's current-length bytes (memory buffer)
    std::shared_ptr<pf::Texture2D> texture;  // the first buffer's texture (surface buffer)
    int surfaceLengthSets = 0;               // setCurrentLength calls on that surface buffer
    std::int64_t time = -1;
    std::int64_t duration = -1;
    pf::HResult result = pf::kOk;
};

// A transform. Output comes from `outputs`, one step per processOutput; an empty queue answers
// kMfNeedMoreInput. Each accepted input moves the next group of `producedByInput` into `outputs`.
// Without kMftOutputStreamProvidesSamples the output bytes are written into the caller's sample.
class FakeTransform : public pf::Transform, public std::enable_shared_from_this<FakeTransform> {
  public:
    FakeTransform(MediaCallLog* log, std::string label);

    pf::HResult getAttributes(std::shared_ptr<pf::AttributeStore>& store) override;
    std::shared_ptr<pf::CodecApi> queryCodecApi() override;
    std::shared_ptr<pf::MediaEventGenerator> queryMediaEventGenerator() override;
    pf::HResult setInputType(std::uint32_t stream, const pf::MediaType& type, std::uint32_t flags) override;
    pf::HResult setOutputType(std::uint32_t stream, const pf::MediaType& type, std::uint32_t flags) override;
    pf::HResult getOutputAvailableType(std::uint32_t stream, std::uint32_t index,
                                       std::shared_ptr<pf::MediaType>& type) override;
    pf::HResult getOutputCurrentType(std::uint32_t stream, std::shared_ptr<pf::MediaType>& type) override;
    pf::HResult getOutputStreamInfo(std::uint32_t stream, pf::OutputStreamInfo& info) override;
    pf::HResult processMessage(pf::TransformMessage message, pf::DxgiDeviceManager* manager) override;
    pf::HResult processInput(std::uint32_t stream, pf::Sample& sample, std::uint32_t flags) override;
    pf::HResult processOutput(std::uint32_t flags, std::span<pf::OutputDataBuffer> buffers,
                              std::uint32_t& status) override;

    // Marks the transform asynchronous and gives it an event queue with `queuedEvents` events.
    void makeAsync(int queuedEvents);
    // Sets the current output type to one that carries this sequence header.
    void offerSequenceHeader(const std::vector<std::uint8_t>& blob);

    const std::string label;

    // Attributes and interfaces; a null member means "the transform has none".
    pf::HResult getAttributesResult = pf::kOk;
    std::shared_ptr<pf::AttributeStore> attributes = std::make_shared<pf::AttributeStore>();
    std::shared_ptr<FakeCodecApi> codecApi;
    std::shared_ptr<FakeEventGenerator> eventGenerator;
    int eventGeneratorQueries = 0;

    // Types. Results are taken from the front of the queues, then the defaults answer.
    std::deque<pf::HResult> inputTypeResults;
    std::deque<pf::HResult> outputTypeResults;
    pf::HResult inputTypeResult = pf::kOk;
    pf::HResult outputTypeResult = pf::kOk;
    std::vector<pf::AttributeStore::Items> inputTypesSet;  // every type offered, accepted or not
    std::vector<pf::AttributeStore::Items> outputTypesSet;
    std::vector<std::shared_ptr<pf::MediaType>> availableOutputTypes;  // past the end: kMfNoMoreTypes
    std::map<std::uint32_t, pf::HResult> availableTypeResults;         // a failure at that index
    std::vector<std::uint32_t> availableTypeIndices;
    // Null: the last accepted output type, or kMfTypeNotSet when none was accepted.
    std::shared_ptr<pf::MediaType> currentOutputType;
    pf::HResult currentTypeResult = pf::kOk;

    // Messages. A drain that succeeds moves `heldUntilDrain` to the end of `outputs`.
    std::vector<std::pair<pf::TransformMessage, pf::DxgiDeviceManager*>> messages;
    std::map<pf::TransformMessage, pf::HResult> messageResults;
    std::deque<OutputStep> heldUntilDrain;
    std::function<void(pf::TransformMessage)> onMessage;  // runs after each message is logged

    // Input.
    std::deque<pf::HResult> inputResults;  // then kOk
    std::vector<InputRecord> inputs;
    std::function<void(const InputRecord&)> onInput;  // runs for each accepted input, last

    // Output.
    pf::OutputStreamInfo streamInfo;
    pf::HResult streamInfoResult = pf::kOk;
    std::deque<OutputStep> outputs;
    std::deque<std::vector<OutputStep>> producedByInput;
    int processOutputCalls = 0;
    std::vector<bool> outputSamplePassed;                     // per call: the caller passed a sample
    std::vector<std::uint32_t> outputBufferMaxLengths;        // per call with a caller sample
    std::vector<std::weak_ptr<pf::Sample>> samplesHandedOut;  // provided samples, to check release

  private:
    pf::HResult takeTypeResult(std::deque<pf::HResult>& queue, pf::HResult fallback);
    pf::HResult writeOutput(const OutputStep& step, pf::OutputDataBuffer& record);
    void log(const std::string& call) const;

    MediaCallLog* log_;
    std::shared_ptr<pf::MediaType> acceptedOutputType_;
};

// An activation object of hardware enumeration; its store carries the friendly name.
class FakeActivate : public pf::Activate {
  public:
    FakeActivate(MediaCallLog* log, std::string label, std::shared_ptr<FakeTransform> transform);
    pf::HResult activateObject(std::shared_ptr<pf::Transform>& transform) override;

    const std::string label;
    std::shared_ptr<FakeTransform> transform;
    pf::HResult activateResult = pf::kOk;
    int activations = 0;

  private:
    MediaCallLog* log_;
};

// The free functions. Transforms by class come from `transforms` (kClassNotRegistered when the
// class has none); enumeration lists `hardwareEncoders`.
class FakeMedia : public pf::Media {
  public:
    FakeMedia();

    pf::HResult createTransform(pf::TransformClass transformClass,
                                std::shared_ptr<pf::Transform>& transform) override;
    pf::HResult enumTransforms(pf::TransformCategory category, std::uint32_t flags,
                               const pf::RegisterTypeInfo* inputType, const pf::RegisterTypeInfo* outputType,
                               std::vector<std::shared_ptr<pf::Activate>>& activates) override;
    pf::HResult createMediaType(std::shared_ptr<pf::MediaType>& type) override;
    pf::HResult createSample(std::shared_ptr<pf::Sample>& sample) override;
    pf::HResult createMemoryBuffer(std::uint32_t maxLength,
                                   std::shared_ptr<pf::MediaBuffer>& buffer) override;
    pf::HResult createDxgiSurfaceBuffer(const std::shared_ptr<pf::Texture2D>& texture,
                                        std::uint32_t subresource, bool bottomUp,
                                        std::shared_ptr<pf::MediaBuffer>& buffer) override;
    pf::HResult createDxgiDeviceManager(std::uint32_t& resetToken,
                                        std::shared_ptr<pf::DxgiDeviceManager>& manager) override;

    // A new transform that logs into `log` under `label`.
    std::shared_ptr<FakeTransform> makeTransform(const std::string& label);
    // Appends a hardware encoder with this friendly name (none when null) and its transform.
    std::shared_ptr<FakeActivate> addHardwareEncoder(const std::string& label, const char16_t* friendlyName);

    MediaCallLog log;

    std::map<pf::TransformClass, std::shared_ptr<FakeTransform>> transforms;
    std::map<pf::TransformClass, int> creations;

    pf::HResult enumResult = pf::kOk;
    std::vector<std::shared_ptr<FakeActivate>> hardwareEncoders;
    struct EnumQuery {
        pf::TransformCategory category;
        std::uint32_t flags;
        pf::RegisterTypeInfo input;
        pf::RegisterTypeInfo output;
    };
    std::vector<EnumQuery> enumQueries;

    pf::HResult sampleResult = pf::kOk;
    pf::HResult memoryBufferResult = pf::kOk;
    std::vector<std::uint32_t> memoryBufferSizes;
    std::vector<std::weak_ptr<FakeMemoryBuffer>> memoryBuffers;  // to check they were released
    pf::HResult surfaceBufferResult = pf::kOk;
    struct SurfaceRequest {
        std::shared_ptr<pf::Texture2D> texture;
        std::uint32_t subresource;
        bool bottomUp;
    };
    std::vector<SurfaceRequest> surfaceRequests;
    pf::HResult deviceManagerResult = pf::kOk;
    pf::HResult resetDeviceResult = pf::kOk;           // what new managers answer to resetDevice
    std::shared_ptr<FakeDeviceManager> deviceManager;  // the last one handed out
    int deviceManagersCreated = 0;
    int mediaTypesCreated = 0;
};

}  // namespace agent::fakes
