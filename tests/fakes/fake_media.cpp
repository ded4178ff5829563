#include "fakes/fake_media.h"

#include <algorithm>
#include <cstring>

namespace agent::fakes {

using pf::HResult;

std::vector<std::string> MediaCallLog::of(const std::string& label) const {
    std::vector<std::string> result;
    const std::string prefix = label + ".";
    for (const auto& entry : entries)
        if (entry.rfind(prefix, 0) == 0) result.push_back(entry.substr(prefix.size()));
    return result;
}

// --- buffers and samples ---

HResult FakeMemoryBuffer::lock(std::uint8_t*& data, std::uint32_t& maxLength, std::uint32_t& length) {
    if (pf::failed(lockResult)) return lockResult;
    ++locks;
    data = bytes.data();
    maxLength = static_cast<std::uint32_t>(bytes.size());
    length = currentLength;
    return pf::kOk;
}

HResult FakeMemoryBuffer::unlock() {
    ++unlocks;
    return pf::kOk;
}

HResult FakeMemoryBuffer::getCurrentLength(std::uint32_t& length) {
    length = currentLength;
    return pf::kOk;
}

HResult FakeMemoryBuffer::setCurrentLength(std::uint32_t length) {
    if (length > bytes.size()) return pf::kInvalidArg;
    currentLength = length;
    return pf::kOk;
}

HResult FakeMemoryBuffer::getMaxLength(std::uint32_t& length) {
    length = static_cast<std::uint32_t>(bytes.size());
    return pf::kOk;
}

std::vector<std::uint8_t> FakeMemoryBuffer::content() const {
    return {bytes.begin(), bytes.begin() + std::min<std::size_t>(currentLength, bytes.size())};
}

HResult FakeSurfaceBuffer::lock(std::uint8_t*&, std::uint32_t&, std::uint32_t&) {
    return pf::kNotImpl;
}

HResult FakeSurfaceBuffer::getCurrentLength(std::uint32_t& length) {
    length = currentLength;
    return pf::kOk;
}

HResult FakeSurfaceBuffer::setCurrentLength(std::uint32_t length) {
    ++setCurrentLengthCalls;
    currentLength = length;
    return pf::kOk;
}

HResult FakeSurfaceBuffer::getMaxLength(std::uint32_t& length) {
    length = currentLength;
    return pf::kOk;
}

HResult FakeSample::addBuffer(std::shared_ptr<pf::MediaBuffer> buffer) {
    if (!buffer) return pf::kPointer;
    buffers.push_back(std::move(buffer));
    return pf::kOk;
}

HResult FakeSample::getBufferCount(std::uint32_t& count) {
    count = static_cast<std::uint32_t>(buffers.size());
    return pf::kOk;
}

HResult FakeSample::getBufferByIndex(std::uint32_t index, std::shared_ptr<pf::MediaBuffer>& buffer) {
    if (index >= buffers.size()) return pf::kInvalidArg;
    buffer = buffers[index];
    return pf::kOk;
}

HResult FakeSample::convertToContiguousBuffer(std::shared_ptr<pf::MediaBuffer>& buffer) {
    if (pf::failed(contiguousResult)) return contiguousResult;
    if (buffers.empty()) return pf::kUnexpected;
    if (buffers.size() == 1) {
        buffer = buffers.front();
        return pf::kOk;
    }
    std::vector<std::uint8_t> joined;
    for (const auto& part : buffers) {
        std::uint8_t* data = nullptr;
        std::uint32_t maxLength = 0;
        std::uint32_t length = 0;
        if (pf::failed(part->lock(data, maxLength, length))) return pf::kFail;
        joined.insert(joined.end(), data, data + length);
        part->unlock();
    }
    auto whole = std::make_shared<FakeMemoryBuffer>(static_cast<std::uint32_t>(joined.size()));
    whole->bytes = joined;
    whole->currentLength = static_cast<std::uint32_t>(joined.size());
    buffer = whole;
    return pf::kOk;
}

HResult FakeSample::setSampleTime(std::int64_t value) {
    time = value;
    return pf::kOk;
}

HResult FakeSample::getSampleTime(std::int64_t& value) {
    if (time < 0) return pf::kMfAttributeNotFound;
    value = time;
    return pf::kOk;
}

HResult FakeSample::setSampleDuration(std::int64_t value) {
    duration = value;
    return pf::kOk;
}

HResult FakeSample::getSampleDuration(std::int64_t& value) {
    if (duration < 0) return pf::kMfAttributeNotFound;
    value = duration;
    return pf::kOk;
}

std::shared_ptr<FakeSample> FakeSample::holding(const std::vector<std::uint8_t>& bytes, bool cleanPoint) {
    auto buffer = std::make_shared<FakeMemoryBuffer>(static_cast<std::uint32_t>(bytes.size()));
    buffer->bytes = bytes;
    buffer->currentLength = static_cast<std::uint32_t>(bytes.size());
    auto sample = std::make_shared<FakeSample>();
    sample->addBuffer(buffer);
    if (cleanPoint) sample->setUint32(pf::Attribute::CleanPoint, 1);
    return sample;
}

// --- codec properties, events, device manager ---

HResult FakeCodecApi::setValue(pf::CodecProperty property, const pf::PropertyValue& value) {
    if (log_) log_->add(label_, "setValue");
    values.emplace_back(property, value);
    const auto scripted = results.find(property);
    return scripted == results.end() ? result : scripted->second;
}

HResult FakeEventGenerator::getEvent(std::uint32_t flags, std::shared_ptr<pf::MediaEvent>& event) {
    ++calls;
    flagsSeen.push_back(flags);
    if (queued > 0) {
        --queued;
        ++handedOut;
        std::uint32_t type = 0;
        if (!types.empty()) {
            type = types.front();
            types.pop_front();
        }
        event = std::make_shared<FakeMediaEvent>(type);
        return pf::kOk;
    }
    return pf::failed(failure) ? failure : pf::kMfNoEventsAvailable;
}

HResult FakeDeviceManager::resetDevice(const std::shared_ptr<pf::Device>& value, std::uint32_t resetToken) {
    if (log_) log_->add("deviceManager", "resetDevice");
    tokensSeen.push_back(resetToken);
    device = value;
    return resetResult;
}

// --- transform ---

FakeTransform::FakeTransform(MediaCallLog* log, std::string name)
    : label(std::move(name)), codecApi(std::make_shared<FakeCodecApi>(log, label + "/codecApi")), log_(log) {}

void FakeTransform::log(const std::string& call) const {
    if (log_) log_->add(label, call);
}

HResult FakeTransform::getAttributes(std::shared_ptr<pf::AttributeStore>& store) {
    log("getAttributes");
    if (pf::failed(getAttributesResult)) return getAttributesResult;
    store = attributes;
    return attributes ? pf::kOk : pf::kNoInterface;
}

std::shared_ptr<pf::CodecApi> FakeTransform::queryCodecApi() {
    log("queryCodecApi");
    return codecApi;
}

std::shared_ptr<pf::MediaEventGenerator> FakeTransform::queryMediaEventGenerator() {
    log("queryMediaEventGenerator");
    ++eventGeneratorQueries;
    return eventGenerator;
}

HResult FakeTransform::takeTypeResult(std::deque<HResult>& queue, HResult fallback) {
    if (queue.empty()) return fallback;
    const HResult hr = queue.front();
    queue.pop_front();
    return hr;
}

HResult FakeTransform::setInputType(std::uint32_t, const pf::MediaType& type, std::uint32_t) {
    log("setInputType");
    inputTypesSet.push_back(type.items());
    return takeTypeResult(inputTypeResults, inputTypeResult);
}

HResult FakeTransform::setOutputType(std::uint32_t, const pf::MediaType& type, std::uint32_t) {
    log("setOutputType");
    outputTypesSet.push_back(type.items());
    const HResult hr = takeTypeResult(outputTypeResults, outputTypeResult);
    if (pf::succeeded(hr)) acceptedOutputType_ = std::make_shared<pf::MediaType>(type);
    return hr;
}

HResult FakeTransform::getOutputAvailableType(std::uint32_t, std::uint32_t index,
                                              std::shared_ptr<pf::MediaType>& type) {
    log("getOutputAvailableType");
    availableTypeIndices.push_back(index);
    if (const auto scripted = availableTypeResults.find(index); scripted != availableTypeResults.end())
        return scripted->second;
    if (index >= availableOutputTypes.size()) return pf::kMfNoMoreTypes;
    type = std::make_shared<pf::MediaType>(*availableOutputTypes[index]);
    return pf::kOk;
}

HResult FakeTransform::getOutputCurrentType(std::uint32_t, std::shared_ptr<pf::MediaType>& type) {
    log("getOutputCurrentType");
    if (pf::failed(currentTypeResult)) return currentTypeResult;
    const auto& current = currentOutputType ? currentOutputType : acceptedOutputType_;
    if (!current) return pf::kMfTypeNotSet;
    type = std::make_shared<pf::MediaType>(*current);
    return pf::kOk;
}

HResult FakeTransform::getOutputStreamInfo(std::uint32_t, pf::OutputStreamInfo& info) {
    log("getOutputStreamInfo");
    if (pf::failed(streamInfoResult)) return streamInfoResult;
    info = streamInfo;
    return pf::kOk;
}

HResult FakeTransform::processMessage(pf::TransformMessage message, pf::DxgiDeviceManager* manager) {
    switch (message) {
        case pf::TransformMessage::CommandFlush:
            log("flush");
            break;
        case pf::TransformMessage::CommandDrain:
            log("drain");
            break;
        case pf::TransformMessage::SetD3dManager:
            log("setD3dManager");
            break;
        case pf::TransformMessage::NotifyBeginStreaming:
            log("beginStreaming");
            break;
        case pf::TransformMessage::NotifyEndStreaming:
            log("endStreaming");
            break;
        case pf::TransformMessage::NotifyEndOfStream:
            log("endOfStream");
            break;
        case pf::TransformMessage::NotifyStartOfStream:
            log("startOfStream");
            break;
    }
    messages.emplace_back(message, manager);
    const auto scripted = messageResults.find(message);
    const HResult hr = scripted == messageResults.end() ? pf::kOk : scripted->second;
    if (message == pf::TransformMessage::CommandDrain && pf::succeeded(hr)) {
        for (auto& step : heldUntilDrain) outputs.push_back(std::move(step));
        heldUntilDrain.clear();
    }
    if (onMessage) onMessage(message);
    return hr;
}

namespace {

InputRecord describe(pf::Sample& sample) {
    InputRecord record;
    sample.getBufferCount(record.bufferCount);
    sample.getSampleTime(record.time);
    sample.getSampleDuration(record.duration);
    std::shared_ptr<pf::MediaBuffer> first;
    if (record.bufferCount == 0 || pf::failed(sample.getBufferByIndex(0, first))) return record;
    if (const auto* memory = dynamic_cast<FakeMemoryBuffer*>(first.get())) record.bytes = memory->content();
    if (const auto* surface = dynamic_cast<FakeSurfaceBuffer*>(first.get())) {
        record.texture = surface->texture;
        record.surfaceLengthSets = surface->setCurrentLengthCalls;
    }
    return record;
}

}  // namespace

HResult FakeTransform::processInput(std::uint32_t, pf::Sample& sample, std::uint32_t) {
    log("processInput");
    InputRecord record = describe(sample);
    record.result = pf::kOk;
    if (!inputResults.empty()) {
        record.result = inputResults.front();
        inputResults.pop_front();
    }
    if (pf::succeeded(record.result) && !producedByInput.empty()) {
        for (auto& step : producedByInput.front()) outputs.push_back(std::move(step));
        producedByInput.pop_front();
    }
    inputs.push_back(std::move(record));
    if (onInput && pf::succeeded(inputs.back().result)) onInput(inputs.back());
    return inputs.back().result;
}

HResult FakeTransform::writeOutput(const OutputStep& step, pf::OutputDataBuffer& record) {
    if (step.withEvents) record.events = std::make_shared<pf::Collection>();
    if (step.noSample) {
        record.sample.reset();
        return pf::kOk;
    }
    if (streamInfo.flags & pf::kMftOutputStreamProvidesSamples) {
        auto sample = FakeSample::holding(step.bytes, step.cleanPoint);
        samplesHandedOut.push_back(sample);
        record.sample = sample;
        return pf::kOk;
    }
    if (!record.sample) return pf::kPointer;
    std::shared_ptr<pf::MediaBuffer> buffer;
    if (pf::failed(record.sample->convertToContiguousBuffer(buffer))) return pf::kFail;
    std::uint8_t* data = nullptr;
    std::uint32_t maxLength = 0;
    std::uint32_t length = 0;
    if (pf::failed(buffer->lock(data, maxLength, length))) return pf::kFail;
    const bool fits = step.bytes.size() <= maxLength;
    if (fits && !step.bytes.empty()) std::memcpy(data, step.bytes.data(), step.bytes.size());
    buffer->unlock();
    if (!fits) return pf::kInvalidArg;
    buffer->setCurrentLength(static_cast<std::uint32_t>(step.bytes.size()));
    if (step.cleanPoint) record.sample->setUint32(pf::Attribute::CleanPoint, 1);
    return pf::kOk;
}

HResult FakeTransform::processOutput(std::uint32_t, std::span<pf::OutputDataBuffer> buffers,
                                     std::uint32_t& status) {
    log("processOutput");
    ++processOutputCalls;
    status = 0;
    if (buffers.size() != 1) return pf::kInvalidArg;
    auto& record = buffers.front();
    outputSamplePassed.push_back(record.sample != nullptr);
    if (record.sample) {
        std::shared_ptr<pf::MediaBuffer> buffer;
        std::uint32_t maxLength = 0;
        if (pf::succeeded(record.sample->getBufferByIndex(0, buffer))) buffer->getMaxLength(maxLength);
        outputBufferMaxLengths.push_back(maxLength);
    }
    if (outputs.empty()) return pf::kMfNeedMoreInput;
    OutputStep step = std::move(outputs.front());
    outputs.pop_front();
    if (step.before) step.before();
    if (pf::failed(step.result)) return step.result;
    return writeOutput(step, record);
}

void FakeTransform::makeAsync(int queuedEvents) {
    attributes->setUint32(pf::Attribute::TransformAsync, 1);
    eventGenerator = std::make_shared<FakeEventGenerator>();
    eventGenerator->queued = queuedEvents;
}

void FakeTransform::offerSequenceHeader(const std::vector<std::uint8_t>& blob) {
    currentOutputType = std::make_shared<pf::MediaType>();
    currentOutputType->setGuid(pf::Attribute::MajorType, pf::MajorType::Video);
    currentOutputType->setGuid(pf::Attribute::Subtype, pf::VideoFormat::H264);
    currentOutputType->setBlob(pf::Attribute::MpegSequenceHeader, blob);
}

// --- activation and the free functions ---

FakeActivate::FakeActivate(MediaCallLog* log, std::string name, std::shared_ptr<FakeTransform> activated)
    : label(std::move(name)), transform(std::move(activated)), log_(log) {}

HResult FakeActivate::activateObject(std::shared_ptr<pf::Transform>& result) {
    if (log_) log_->add(label, "activateObject");
    ++activations;
    if (pf::failed(activateResult)) return activateResult;
    result = transform;
    return pf::kOk;
}

FakeMedia::FakeMedia() {
    transforms[pf::TransformClass::H264Encoder] = makeTransform("software");
    transforms[pf::TransformClass::H264Decoder] = makeTransform("decoder");
}

std::shared_ptr<FakeTransform> FakeMedia::makeTransform(const std::string& label) {
    return std::make_shared<FakeTransform>(&log, label);
}

std::shared_ptr<FakeActivate> FakeMedia::addHardwareEncoder(const std::string& label,
                                                            const char16_t* friendlyName) {
    auto activate = std::make_shared<FakeActivate>(&log, label + "/activate", makeTransform(label));
    if (friendlyName) activate->setString(pf::Attribute::FriendlyName, friendlyName);
    hardwareEncoders.push_back(activate);
    return activate;
}

HResult FakeMedia::createTransform(pf::TransformClass transformClass,
                                   std::shared_ptr<pf::Transform>& transform) {
    log.add("media", "createTransform");
    ++creations[transformClass];
    const auto found = transforms.find(transformClass);
    if (found == transforms.end() || !found->second) return pf::kClassNotRegistered;
    transform = found->second;
    return pf::kOk;
}

HResult FakeMedia::enumTransforms(pf::TransformCategory category, std::uint32_t flags,
                                  const pf::RegisterTypeInfo* inputType,
                                  const pf::RegisterTypeInfo* outputType,
                                  std::vector<std::shared_ptr<pf::Activate>>& activates) {
    log.add("media", "enumTransforms");
    enumQueries.push_back({category, flags, inputType ? *inputType : pf::RegisterTypeInfo{},
                           outputType ? *outputType : pf::RegisterTypeInfo{}});
    if (pf::failed(enumResult)) return enumResult;
    activates.assign(hardwareEncoders.begin(), hardwareEncoders.end());
    return pf::kOk;
}

HResult FakeMedia::createMediaType(std::shared_ptr<pf::MediaType>& type) {
    ++mediaTypesCreated;
    type = std::make_shared<pf::MediaType>();
    return pf::kOk;
}

HResult FakeMedia::createSample(std::shared_ptr<pf::Sample>& sample) {
    if (pf::failed(sampleResult)) return sampleResult;
    sample = std::make_shared<FakeSample>();
    return pf::kOk;
}

HResult FakeMedia::createMemoryBuffer(std::uint32_t maxLength, std::shared_ptr<pf::MediaBuffer>& buffer) {
    memoryBufferSizes.push_back(maxLength);
    if (pf::failed(memoryBufferResult)) return memoryBufferResult;
    auto memory = std::make_shared<FakeMemoryBuffer>(maxLength);
    memoryBuffers.push_back(memory);
    buffer = memory;
    return pf::kOk;
}

HResult FakeMedia::createDxgiSurfaceBuffer(const std::shared_ptr<pf::Texture2D>& texture,
                                           std::uint32_t subresource, bool bottomUp,
                                           std::shared_ptr<pf::MediaBuffer>& buffer) {
    surfaceRequests.push_back({texture, subresource, bottomUp});
    if (pf::failed(surfaceBufferResult)) return surfaceBufferResult;
    auto surface = std::make_shared<FakeSurfaceBuffer>();
    surface->texture = texture;
    surface->subresource = subresource;
    surface->bottomUp = bottomUp;
    buffer = surface;
    return pf::kOk;
}

HResult FakeMedia::createDxgiDeviceManager(std::uint32_t& resetToken,
                                           std::shared_ptr<pf::DxgiDeviceManager>& manager) {
    log.add("media", "createDxgiDeviceManager");
    if (pf::failed(deviceManagerResult)) return deviceManagerResult;
    ++deviceManagersCreated;
    deviceManager =
        std::make_shared<FakeDeviceManager>(&log, 4000u + static_cast<std::uint32_t>(deviceManagersCreated));
    deviceManager->resetResult = resetDeviceResult;
    resetToken = deviceManager->token;
    manager = deviceManager;
    return pf::kOk;
}

}  // namespace agent::fakes
