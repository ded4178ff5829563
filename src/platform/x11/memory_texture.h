// A texture of the CPU device: plain memory with a row pitch. It is also the resource that the
// duplication hands out, so that a desktop image can live in the memory the server wrote it to.
// B8G8R8A8 holds `height` rows; NV12 holds `height` luma rows followed by `height` / 2 rows of
// interleaved Cb, Cr, all `rowPitch` bytes apart, as a mapped NV12 texture of Direct3D is laid out.
//
// Storage is shared copy-on-write: a copy between two textures of the same layout makes the
// destination hold the source's memory instead of a duplicate of it, and whoever writes into a
// texture calls makeWritable() first, which gives the texture memory of its own again when it
// shares. So a copy costs nothing until one side is written, and a desktop image copied out of
// the duplication is never touched by the next grab (which takes memory nobody else holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics.h"

namespace agent::platform::x11 {

class MemoryTexture final : public Texture2D,
                            public Resource,
                            public std::enable_shared_from_this<MemoryTexture> {
  public:
    // Zero-filled storage of its own. kInvalidArg for a description the CPU device cannot hold
    // (the same descriptions Direct3D 11 refuses, and formats other than B8G8R8A8 and NV12).
    static HResult create(const TextureDesc& desc, std::shared_ptr<MemoryTexture>& texture);
    // Storage owned elsewhere, kept alive by `memory` (an aliasing pointer to its owner).
    MemoryTexture(const TextureDesc& desc, std::uint32_t rowPitch, std::shared_ptr<std::uint8_t> memory);

    TextureDesc getDesc() const override { return desc_; }
    std::shared_ptr<Texture2D> queryTexture2D() override { return shared_from_this(); }

    std::uint8_t* data() const { return memory_.get(); }
    std::uint32_t rowPitch() const { return rowPitch_; }
    // The same storage as `source`, which has this texture's size, format and row pitch.
    void share(const MemoryTexture& source) { memory_ = source.memory_; }
    // Other storage of the same layout, owned elsewhere as in the constructor.
    void rebind(std::shared_ptr<std::uint8_t> memory) { memory_ = std::move(memory); }
    // Memory of its own, with the same bytes, when the storage is shared; false when that
    // memory cannot be had. Writers call it before writing.
    bool makeWritable();
    // Rows of all planes: `height`, and `height` / 2 more for NV12.
    std::uint32_t rows() const;
    std::size_t byteSize() const { return std::size_t{rowPitch_} * rows(); }

  private:
    TextureDesc desc_;
    std::uint32_t rowPitch_;
    std::shared_ptr<std::uint8_t> memory_;
};

}  // namespace agent::platform::x11
