// DXGI and Direct3D 11 in memory, scripted per call. Tests build the adapter and output
// topology, queue the result of each call (an empty queue answers kOk, or a time-out for
// acquisitions) and read back the calls that were made. Textures carry pixels at a row pitch of
// their own, so copies and maps move real bytes. Objects given a name with track() write it to
// a shared log when they are destroyed, so release order can be checked.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace agent::fakes {

using ReleaseLog = std::shared_ptr<std::vector<std::string>>;

// Appends its name to the log when destroyed.
class Tracked {
  public:
    Tracked() = default;
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    virtual ~Tracked();
    void track(ReleaseLog log, std::string name);

  private:
    ReleaseLog log_;
    std::string name_;
};

// Takes the next scripted result, kOk when none is left.
platform::HResult nextResult(std::deque<platform::HResult>& results);

class FakeTexture final : public platform::Texture2D, public Tracked {
  public:
    explicit FakeTexture(const platform::TextureDesc& desc, std::uint32_t rowPitch = 0);
    platform::TextureDesc getDesc() const override { return desc; }

    // A BGRA texture whose pixel (x, y) is (x, y, seed, 0xFF) in B, G, R, A order, at the
    // given row pitch (width * 4 when 0); the bytes past each row hold 0xEE.
    static std::shared_ptr<FakeTexture> bgra(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0,
                                             std::uint32_t rowPitch = 0);

    platform::TextureDesc desc;
    std::uint32_t rowPitch = 0;
    std::vector<std::uint8_t> pixels;  // rowPitch * height bytes
};

class FakeResource final : public platform::Resource {
  public:
    explicit FakeResource(std::shared_ptr<platform::Texture2D> texture) : texture(std::move(texture)) {}
    std::shared_ptr<platform::Texture2D> queryTexture2D() override { return texture; }
    std::shared_ptr<platform::Texture2D> texture;  // null: the resource is no 2-D texture
};

// Protection starts off, as on a new device. Every call is recorded; with `log` set, each also
// appends "multithread.setMultithreadProtected" to it, so that a test can place the call among
// those of other doubles (a MediaCallLog's entries, for one).
class FakeMultithread final : public platform::Multithread {
  public:
    bool setMultithreadProtected(bool on) override;

    bool protectedNow = false;
    std::vector<bool> calls;  // the value of every call, in order
    std::vector<std::string>* log = nullptr;
};

class FakeDevice final : public platform::Device, public Tracked {
  public:
    platform::HResult createTexture2D(const platform::TextureDesc& desc,
                                      std::shared_ptr<platform::Texture2D>& texture) override;
    std::shared_ptr<platform::VideoDevice> queryVideoDevice() override { return videoDevice; }
    std::shared_ptr<platform::Multithread> queryMultithread() override { return multithread; }

    std::deque<platform::HResult> createResults;
    std::vector<platform::TextureDesc> createdDescs;  // every description asked for
    std::vector<std::weak_ptr<FakeTexture>> created;  // the textures made, in order; the caller owns them
    std::shared_ptr<platform::VideoDevice> videoDevice;
    std::shared_ptr<platform::Multithread> multithread;  // null: the device has no ID3D10Multithread
    // Names the textures it makes "texture 0", "texture 1", ... into this log when set.
    ReleaseLog log;
};

class FakeDeviceContext final : public platform::DeviceContext, public Tracked {
  public:
    struct Copy {
        platform::Texture2D* destination = nullptr;
        platform::Texture2D* source = nullptr;
    };
    struct Map {
        platform::Texture2D* texture = nullptr;
        std::uint32_t subresource = 0;
        std::uint32_t mapType = 0;
        std::uint32_t mapFlags = 0;
    };

    // Copies the pixels and row pitch of one FakeTexture into another.
    void copyResource(platform::Texture2D& destination, platform::Texture2D& source) override;
    // Maps a FakeTexture's pixels at its row pitch.
    platform::HResult map(platform::Texture2D& texture, std::uint32_t subresource, std::uint32_t mapType,
                          std::uint32_t mapFlags, platform::MappedSubresource& mapped) override;
    void unmap(platform::Texture2D& texture, std::uint32_t subresource) override;
    std::shared_ptr<platform::VideoContext> queryVideoContext() override { return videoContext; }

    std::vector<Copy> copies;
    std::deque<platform::HResult> mapResults;
    std::vector<Map> maps;
    int unmaps = 0;
    std::shared_ptr<platform::VideoContext> videoContext;
};

class FakeOutputDuplication final : public platform::OutputDuplication, public Tracked {
  public:
    struct Frame {
        platform::HResult result = platform::kOk;
        std::shared_ptr<platform::Resource> resource;
    };

    // A frame holding `texture` as its desktop resource.
    void queue(std::shared_ptr<platform::Texture2D> texture);
    void queue(platform::HResult failure);

    platform::HResult acquireNextFrame(std::uint32_t timeoutMs,
                                       std::shared_ptr<platform::Resource>& desktopResource) override;
    platform::HResult releaseFrame() override;

    std::deque<Frame> frames;  // one per acquisition; none left: kDxgiWaitTimeout
    std::vector<std::uint32_t> timeouts;
    int acquired = 0;  // successful acquisitions
    int released = 0;
    bool held = false;
    int releasesWithoutFrame = 0;
};

class FakeOutput1 final : public platform::Output1 {
  public:
    platform::HResult duplicateOutput(platform::Device& device,
                                      std::shared_ptr<platform::OutputDuplication>& duplication) override;

    platform::HResult duplicateResult = platform::kOk;
    std::shared_ptr<FakeOutputDuplication> duplication = std::make_shared<FakeOutputDuplication>();
    // The image the output shows, as a real duplication sees it: when set, each duplication
    // made starts with this image as its only pending frame, handed out at once; later
    // acquisitions get only what the test queues after that (a still desktop: time-outs).
    std::shared_ptr<platform::Texture2D> currentDesktop;
    std::vector<platform::Device*> devices;  // the device of every call
};

class FakeOutput final : public platform::Output, public Tracked {
  public:
    std::shared_ptr<platform::Output1> queryOutput1() override { return output1; }
    std::shared_ptr<FakeOutput1> output1 = std::make_shared<FakeOutput1>();  // null: no IDXGIOutput1
};

class FakeAdapter final : public platform::Adapter, public Tracked {
  public:
    platform::HResult enumOutputs(std::uint32_t index, std::shared_ptr<platform::Output>& output) override;
    std::vector<std::shared_ptr<FakeOutput>> outputs;
    platform::HResult enumFailure = platform::kOk;  // when a failure, every enumeration answers it
    // The first this many enumerations answer kPending, as a portal whose user has not answered.
    int pendingEnumerations = 0;
};

class FakeFactory final : public platform::Factory1, public Tracked {
  public:
    platform::HResult enumAdapters1(std::uint32_t index,
                                    std::shared_ptr<platform::Adapter>& adapter) override;
    // Records the request and honours it, as a backend whose duplication can show the pointer.
    bool setDuplicatedPointer(platform::DuplicatedPointer pointer) override;
    // Records the request and honours it, as a backend whose source paces itself.
    bool setMaxFrameRate(std::uint32_t framesPerSecond) override;
    std::vector<std::shared_ptr<FakeAdapter>> adapters;
    std::vector<platform::DuplicatedPointer> pointerRequests;
    std::vector<std::uint32_t> rateRequests;
};

class FakeGraphics final : public platform::Graphics {
  public:
    struct DeviceCall {
        platform::Adapter* adapter = nullptr;
        std::uint32_t flags = 0;
        std::vector<platform::FeatureLevel> levels;
    };

    // One adapter per entry, with that many outputs each.
    explicit FakeGraphics(std::vector<int> outputsPerAdapter = {1});

    platform::HResult createDxgiFactory1(std::shared_ptr<platform::Factory1>& factory) override;
    // Hands out `device` and `context` on success.
    platform::HResult createDevice(platform::Adapter& adapter, std::uint32_t flags,
                                   std::span<const platform::FeatureLevel> levels,
                                   std::shared_ptr<platform::Device>& device,
                                   std::shared_ptr<platform::DeviceContext>& context) override;

    // The output `number` in walk order (all of adapter 0, then adapter 1, ...).
    FakeOutput& output(std::size_t number);
    FakeOutputDuplication& duplication(std::size_t number = 0) {
        return *output(number).output1->duplication;
    }

    platform::HResult factoryResult = platform::kOk;
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    std::deque<platform::HResult> deviceResults;
    std::vector<DeviceCall> deviceCalls;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::shared_ptr<FakeDeviceContext> context = std::make_shared<FakeDeviceContext>();
};

}  // namespace agent::fakes
