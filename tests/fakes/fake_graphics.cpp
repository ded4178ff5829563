#include "fakes/fake_graphics.h"

#include <algorithm>
#include <stdexcept>

namespace agent::fakes {

using namespace platform;

Tracked::~Tracked() {
    if (log_) log_->push_back(name_);
}

void Tracked::track(ReleaseLog log, std::string name) {
    log_ = std::move(log);
    name_ = std::move(name);
}

HResult nextResult(std::deque<HResult>& results) {
    if (results.empty()) return kOk;
    const HResult hr = results.front();
    results.pop_front();
    return hr;
}

FakeTexture::FakeTexture(const TextureDesc& desc, std::uint32_t rowPitch)
    : desc(desc),
      rowPitch(rowPitch ? rowPitch : desc.width * 4),
      pixels(std::size_t{this->rowPitch} * desc.height) {}

std::shared_ptr<FakeTexture> FakeTexture::bgra(std::uint32_t width, std::uint32_t height, std::uint8_t seed,
                                               std::uint32_t rowPitch) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = kFormatB8G8R8A8Unorm;
    auto texture = std::make_shared<FakeTexture>(desc, rowPitch);
    std::fill(texture->pixels.begin(), texture->pixels.end(), std::uint8_t{0xEE});
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = texture->pixels.data() + std::size_t{y} * texture->rowPitch + x * 4;
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(y);
            pixel[2] = seed;
            pixel[3] = 0xFF;
        }
    }
    return texture;
}

bool FakeMultithread::setMultithreadProtected(bool on) {
    calls.push_back(on);
    if (log) log->push_back("multithread.setMultithreadProtected");
    const bool previous = protectedNow;
    protectedNow = on;
    return previous;
}

HResult FakeDevice::createTexture2D(const TextureDesc& desc, std::shared_ptr<Texture2D>& texture) {
    createdDescs.push_back(desc);
    const HResult hr = nextResult(createResults);
    if (failed(hr)) {
        texture = nullptr;
        return hr;
    }
    auto made = std::make_shared<FakeTexture>(desc);
    if (log) made->track(log, "texture " + std::to_string(created.size()));
    created.push_back(made);
    texture = made;
    return hr;
}

void FakeDeviceContext::copyResource(Texture2D& destination, Texture2D& source) {
    copies.push_back({&destination, &source});
    auto* to = dynamic_cast<FakeTexture*>(&destination);
    auto* from = dynamic_cast<FakeTexture*>(&source);
    if (to && from && to != from) {
        to->pixels = from->pixels;
        to->rowPitch = from->rowPitch;
    }
}

HResult FakeDeviceContext::map(Texture2D& texture, std::uint32_t subresource, std::uint32_t mapType,
                               std::uint32_t mapFlags, MappedSubresource& mapped) {
    maps.push_back({&texture, subresource, mapType, mapFlags});
    const HResult hr = nextResult(mapResults);
    auto* fake = dynamic_cast<FakeTexture*>(&texture);
    if (failed(hr) || !fake) return failed(hr) ? hr : kInvalidArg;
    mapped.data = fake->pixels.data();
    mapped.rowPitch = fake->rowPitch;
    mapped.depthPitch = fake->rowPitch * fake->desc.height;
    return hr;
}

void FakeDeviceContext::unmap(Texture2D&, std::uint32_t) {
    ++unmaps;
}

void FakeOutputDuplication::queue(std::shared_ptr<Texture2D> texture) {
    frames.push_back({kOk, std::make_shared<FakeResource>(std::move(texture))});
}

void FakeOutputDuplication::queue(HResult failure) {
    frames.push_back({failure, nullptr});
}

HResult FakeOutputDuplication::acquireNextFrame(std::uint32_t timeoutMs,
                                                std::shared_ptr<Resource>& desktopResource) {
    timeouts.push_back(timeoutMs);
    if (frames.empty()) return kDxgiWaitTimeout;
    Frame frame = std::move(frames.front());
    frames.pop_front();
    if (failed(frame.result)) return frame.result;
    ++acquired;
    held = true;
    desktopResource = std::move(frame.resource);
    return frame.result;
}

HResult FakeOutputDuplication::releaseFrame() {
    ++released;
    if (!held) {
        ++releasesWithoutFrame;
        return kDxgiInvalidCall;
    }
    held = false;
    return kOk;
}

HResult FakeOutput1::duplicateOutput(Device& device, std::shared_ptr<OutputDuplication>& out) {
    devices.push_back(&device);
    if (failed(duplicateResult)) return duplicateResult;
    if (currentDesktop) {
        duplication->frames.clear();
        duplication->queue(currentDesktop);
    }
    out = duplication;
    return kOk;
}

HResult FakeAdapter::enumOutputs(std::uint32_t index, std::shared_ptr<Output>& output) {
    if (failed(enumFailure)) return enumFailure;
    if (pendingEnumerations > 0) {
        --pendingEnumerations;
        return kPending;
    }
    if (index >= outputs.size()) return kDxgiNotFound;
    output = outputs[index];
    return kOk;
}

bool FakeFactory::setDuplicatedPointer(DuplicatedPointer pointer) {
    pointerRequests.push_back(pointer);
    return true;
}

bool FakeFactory::setMaxFrameRate(std::uint32_t framesPerSecond) {
    rateRequests.push_back(framesPerSecond);
    return true;
}

HResult FakeFactory::enumAdapters1(std::uint32_t index, std::shared_ptr<Adapter>& adapter) {
    if (index >= adapters.size()) return kDxgiNotFound;
    adapter = adapters[index];
    return kOk;
}

FakeGraphics::FakeGraphics(std::vector<int> outputsPerAdapter) {
    for (int count : outputsPerAdapter) {
        auto adapter = std::make_shared<FakeAdapter>();
        for (int i = 0; i < count; ++i) adapter->outputs.push_back(std::make_shared<FakeOutput>());
        factory->adapters.push_back(std::move(adapter));
    }
}

HResult FakeGraphics::createDxgiFactory1(std::shared_ptr<Factory1>& out) {
    if (failed(factoryResult)) return factoryResult;
    out = factory;
    return kOk;
}

HResult FakeGraphics::createDevice(Adapter& adapter, std::uint32_t flags,
                                   std::span<const FeatureLevel> levels, std::shared_ptr<Device>& outDevice,
                                   std::shared_ptr<DeviceContext>& outContext) {
    deviceCalls.push_back({&adapter, flags, {levels.begin(), levels.end()}});
    const HResult hr = nextResult(deviceResults);
    if (failed(hr)) return hr;
    outDevice = device;
    outContext = context;
    return hr;
}

FakeOutput& FakeGraphics::output(std::size_t number) {
    for (const auto& adapter : factory->adapters) {
        if (number < adapter->outputs.size()) return *adapter->outputs[number];
        number -= adapter->outputs.size();
    }
    throw std::out_of_range("no such fake output");
}

}  // namespace agent::fakes
