#include "platform/x11/memory_texture.h"

#include <cstring>
#include <new>

namespace agent::platform::x11 {

namespace {

// D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION: also bounds what one texture can allocate.
constexpr std::uint32_t kMaxDimension = 16384;
// Rows start on a cache line, as the pitch of a mapped texture is rarely width * 4 either.
constexpr std::uint32_t kPitchAlignment = 64;
constexpr std::uint32_t kCpuAccessWrite = 0x10000;  // D3D11_CPU_ACCESS_WRITE

bool validDesc(const TextureDesc& d) {
    if (d.width == 0 || d.height == 0 || d.width > kMaxDimension || d.height > kMaxDimension) return false;
    if (d.mipLevels != 1 || d.arraySize != 1 || d.sampleCount != 1 || d.sampleQuality != 0) return false;
    if (d.format == kFormatNv12) {
        if (d.width % 2 != 0 || d.height % 2 != 0) return false;
    } else if (d.format != kFormatB8G8R8A8Unorm) {
        return false;
    }
    const bool cpuAccess = (d.cpuAccessFlags & (kCpuAccessRead | kCpuAccessWrite)) != 0;
    if (d.usage == kUsageStaging) return d.bindFlags == 0 && cpuAccess;
    return d.usage == kUsageDefault && !cpuAccess;
}

std::uint32_t pitchFor(const TextureDesc& d) {
    const std::uint32_t bytes = d.format == kFormatNv12 ? d.width : d.width * 4;
    return (bytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
}

// Throws std::bad_alloc.
std::shared_ptr<std::uint8_t> allocateStorage(std::size_t bytes) {
    std::shared_ptr<std::uint8_t[]> storage(new std::uint8_t[bytes]());
    return std::shared_ptr<std::uint8_t>(storage, storage.get());
}

}  // namespace

HResult MemoryTexture::create(const TextureDesc& desc, std::shared_ptr<MemoryTexture>& texture) {
    if (!validDesc(desc)) return kInvalidArg;
    const std::uint32_t pitch = pitchFor(desc);
    const std::uint32_t rows = desc.format == kFormatNv12 ? desc.height + desc.height / 2 : desc.height;
    try {
        texture = std::make_shared<MemoryTexture>(desc, pitch, allocateStorage(std::size_t{pitch} * rows));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kOk;
}

bool MemoryTexture::makeWritable() {
    if (memory_ == nullptr || memory_.use_count() == 1) return true;
    try {
        std::shared_ptr<std::uint8_t> own = allocateStorage(byteSize());
        std::memcpy(own.get(), memory_.get(), byteSize());
        memory_ = std::move(own);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

MemoryTexture::MemoryTexture(const TextureDesc& desc, std::uint32_t rowPitch,
                             std::shared_ptr<std::uint8_t> memory)
    : desc_(desc), rowPitch_(rowPitch), memory_(std::move(memory)) {}

std::uint32_t MemoryTexture::rows() const {
    return desc_.format == kFormatNv12 ? desc_.height + desc_.height / 2 : desc_.height;
}

}  // namespace agent::platform::x11
