// The Direct3D 11 / DXGI calls the system makes, one operation per platform call.
// Objects are held by std::shared_ptr; dropping the last reference is the platform's Release.
// "QueryInterface for X" is queryX(), which returns null when the object has no such interface.
// Every operation runs on the thread of the mode that owns the objects; nothing here locks. The
// one exception is a device shared with a hardware encoder through a device manager: the encoder
// uses it from its own threads, so that device has multithread protection switched on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/result.h"

namespace agent::platform {

class VideoDevice;  // the video processor interfaces: platform/video.h
class VideoContext;

// DXGI_FORMAT values the system names.
inline constexpr std::uint32_t kFormatUnknown = 0;
inline constexpr std::uint32_t kFormatB8G8R8A8Unorm = 87;
inline constexpr std::uint32_t kFormatNv12 = 103;

// D3D11_USAGE, D3D11_BIND_FLAG, D3D11_CPU_ACCESS_FLAG and D3D11_MAP values.
inline constexpr std::uint32_t kUsageDefault = 0;
inline constexpr std::uint32_t kUsageStaging = 3;
inline constexpr std::uint32_t kBindShaderResource = 0x8;
inline constexpr std::uint32_t kBindRenderTarget = 0x20;
inline constexpr std::uint32_t kCpuAccessRead = 0x20000;
inline constexpr std::uint32_t kMapRead = 1;

// D3D11CreateDevice flags and feature levels.
inline constexpr std::uint32_t kCreateDeviceBgraSupport = 0x20;
inline constexpr std::uint32_t kCreateDeviceVideoSupport = 0x800;
enum class FeatureLevel : std::uint32_t {
    Level10_0 = 0xa000,
    Level10_1 = 0xa100,
    Level11_0 = 0xb000,
    Level11_1 = 0xb100,
};

// D3D11_TEXTURE2D_DESC.
struct TextureDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mipLevels = 0;
    std::uint32_t arraySize = 0;
    std::uint32_t format = kFormatUnknown;
    std::uint32_t sampleCount = 1;
    std::uint32_t sampleQuality = 0;
    std::uint32_t usage = kUsageDefault;
    std::uint32_t bindFlags = 0;
    std::uint32_t cpuAccessFlags = 0;
    std::uint32_t miscFlags = 0;
};

// D3D11_MAPPED_SUBRESOURCE: valid until the matching unmap.
struct MappedSubresource {
    void* data = nullptr;
    std::uint32_t rowPitch = 0;
    std::uint32_t depthPitch = 0;
};

class Texture2D {
  public:
    virtual ~Texture2D() = default;
    virtual TextureDesc getDesc() const = 0;
};

// The resource that IDXGIOutputDuplication::AcquireNextFrame hands out.
class Resource {
  public:
    virtual ~Resource() = default;
    virtual std::shared_ptr<Texture2D> queryTexture2D() = 0;
};

// ID3D10Multithread of a device. Protection is off on a new device: then only one thread at a
// time may use the device and its immediate context; on, the platform serialises their calls.
class Multithread {
  public:
    virtual ~Multithread() = default;
    // Returns whether protection was on before the call.
    virtual bool setMultithreadProtected(bool on) = 0;
};

class Device {
  public:
    virtual ~Device() = default;
    virtual HResult createTexture2D(const TextureDesc& desc, std::shared_ptr<Texture2D>& texture) = 0;
    virtual std::shared_ptr<VideoDevice> queryVideoDevice() = 0;
    virtual std::shared_ptr<Multithread> queryMultithread() = 0;
};

// The immediate context. Work runs in call order.
class DeviceContext {
  public:
    virtual ~DeviceContext() = default;
    virtual void copyResource(Texture2D& destination, Texture2D& source) = 0;
    virtual HResult map(Texture2D& texture, std::uint32_t subresource, std::uint32_t mapType,
                        std::uint32_t mapFlags, MappedSubresource& mapped) = 0;
    virtual void unmap(Texture2D& texture, std::uint32_t subresource) = 0;
    virtual std::shared_ptr<VideoContext> queryVideoContext() = 0;
};

// What an acquisition knows of the moment the desktop was updated to the image it gave.
enum class PresentTiming {
    NotReported,        // the duplication does not say (a first image, a pointer-only change)
    BeforeAcquisition,  // the update was already waiting when the acquisition started; when, unknown
    At,                 // the update's time is known
};

// DXGI_OUTDUPL_FRAME_INFO::LastPresentTime, on std::chrono::steady_clock.
struct PresentTime {
    PresentTiming timing = PresentTiming::NotReported;
    std::chrono::steady_clock::time_point at{};  // with PresentTiming::At
};

class OutputDuplication {
  public:
    virtual ~OutputDuplication() = default;
    // kOk with the desktop image, kDxgiWaitTimeout, kDxgiAccessLost or another failure.
    // Of the frame information only the present time is part of the contract (lastPresentTime).
    virtual HResult acquireNextFrame(std::uint32_t timeoutMs, std::shared_ptr<Resource>& desktopResource) = 0;
    virtual HResult releaseFrame() = 0;
    // The present time of the image that the last successful acquireNextFrame gave.
    virtual PresentTime lastPresentTime() const { return {}; }
};

// IDXGIOutput1.
class Output1 {
  public:
    virtual ~Output1() = default;
    virtual HResult duplicateOutput(Device& device, std::shared_ptr<OutputDuplication>& duplication) = 0;
};

// IDXGIOutput.
class Output {
  public:
    virtual ~Output() = default;
    virtual std::shared_ptr<Output1> queryOutput1() = 0;
};

// IDXGIAdapter1.
class Adapter {
  public:
    virtual ~Adapter() = default;
    // kDxgiNotFound past the last output.
    virtual HResult enumOutputs(std::uint32_t index, std::shared_ptr<Output>& output) = 0;
};

// Whether a duplication's image shows the mouse pointer.
enum class DuplicatedPointer { Hidden, Embedded };

// IDXGIFactory1.
class Factory1 {
  public:
    virtual ~Factory1() = default;
    // Asks that duplications of this factory's outputs show the pointer as `pointer` says; called
    // before the first enumeration. DXGI keeps the pointer out of the image (a duplication
    // reports it beside the image, which the system does not read), so a DXGI factory keeps it
    // hidden whatever is asked and answers false; a backend whose capture can draw it in honours
    // the request and answers true.
    virtual bool setDuplicatedPointer(DuplicatedPointer /*pointer*/) { return false; }
    // Tells the factory the most images a second that its duplications will be asked for (0: no
    // limit); called before the first duplication. A DXGI duplication copies the desktop as it is
    // when asked, so a DXGI factory has no use for it and answers false; a backend whose source
    // sends images at a pace of its own (a screen cast) asks that source for no more, so that
    // each image is fresh when taken, and answers true.
    virtual bool setMaxFrameRate(std::uint32_t /*framesPerSecond*/) { return false; }
    // kDxgiNotFound past the last adapter.
    virtual HResult enumAdapters1(std::uint32_t index, std::shared_ptr<Adapter>& adapter) = 0;
};

// The free functions of DXGI and Direct3D 11.
class Graphics {
  public:
    virtual ~Graphics() = default;
    virtual HResult createDxgiFactory1(std::shared_ptr<Factory1>& factory) = 0;
    // D3D11CreateDevice on that adapter with D3D_DRIVER_TYPE_UNKNOWN, no software module and
    // D3D11_SDK_VERSION; the feature level obtained is not reported.
    virtual HResult createDevice(Adapter& adapter, std::uint32_t flags, std::span<const FeatureLevel> levels,
                                 std::shared_ptr<Device>& device,
                                 std::shared_ptr<DeviceContext>& context) = 0;
};

}  // namespace agent::platform
