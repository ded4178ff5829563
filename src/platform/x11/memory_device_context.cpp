#include "platform/x11/memory_device_context.h"

#include <cstring>

#include "platform/x11/memory_texture.h"
#include "platform/x11/memory_video_context.h"

namespace agent::platform::x11 {

namespace {

// D3D11_MAP and D3D11_CPU_ACCESS_FLAG values the system does not name.
constexpr std::uint32_t kMapWrite = 2;
constexpr std::uint32_t kMapReadWrite = 3;
constexpr std::uint32_t kMapWriteDiscard = 4;
constexpr std::uint32_t kMapWriteNoOverwrite = 5;
constexpr std::uint32_t kCpuAccessWrite = 0x10000;

std::uint32_t accessFor(std::uint32_t mapType) {
    switch (mapType) {
        case kMapRead:
            return kCpuAccessRead;
        case kMapWrite:
        case kMapWriteDiscard:
        case kMapWriteNoOverwrite:
            return kCpuAccessWrite;
        case kMapReadWrite:
            return kCpuAccessRead | kCpuAccessWrite;
        default:
            return 0;
    }
}

}  // namespace

void MemoryDeviceContext::copyResource(Texture2D& destination, Texture2D& source) {
    auto* to = dynamic_cast<MemoryTexture*>(&destination);
    auto* from = dynamic_cast<MemoryTexture*>(&source);
    if (to == nullptr || from == nullptr || to == from) return;
    const TextureDesc a = to->getDesc();
    const TextureDesc b = from->getDesc();
    if (a.width != b.width || a.height != b.height || a.format != b.format) return;

    // The same layout: the destination takes the source's memory, copy-on-write, instead of a
    // duplicate of it. This is what makes a desktop image reach the CPU without a copy per
    // step: the duplication's frame, its copy texture and the staging read-back are one memory.
    if (to->rowPitch() == from->rowPitch()) {
        to->share(*from);
        return;
    }
    if (!to->makeWritable()) return;
    const std::size_t rowBytes = a.format == kFormatNv12 ? a.width : std::size_t{a.width} * 4;
    for (std::uint32_t row = 0; row < to->rows(); ++row)
        std::memcpy(to->data() + std::size_t{row} * to->rowPitch(),
                    from->data() + std::size_t{row} * from->rowPitch(), rowBytes);
}

HResult MemoryDeviceContext::map(Texture2D& texture, std::uint32_t subresource, std::uint32_t mapType,
                                 std::uint32_t /*mapFlags*/, MappedSubresource& mapped) {
    auto* memory = dynamic_cast<MemoryTexture*>(&texture);
    if (memory == nullptr || subresource != 0) return kInvalidArg;
    const std::uint32_t access = accessFor(mapType);
    if (access == 0 || (memory->getDesc().cpuAccessFlags & access) != access) return kInvalidArg;
    if ((access & kCpuAccessWrite) != 0 && !memory->makeWritable()) return kOutOfMemory;
    mapped.data = memory->data();
    mapped.rowPitch = memory->rowPitch();
    mapped.depthPitch = static_cast<std::uint32_t>(memory->byteSize());
    return kOk;
}

void MemoryDeviceContext::unmap(Texture2D& /*texture*/, std::uint32_t /*subresource*/) {}

std::shared_ptr<VideoContext> MemoryDeviceContext::queryVideoContext() {
    if (video_ == nullptr) video_ = std::make_shared<MemoryVideoContext>();
    return video_;
}

}  // namespace agent::platform::x11
