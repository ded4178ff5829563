#include "platform/x11/memory_device.h"

#include "platform/x11/memory_texture.h"
#include "platform/x11/memory_video_device.h"

namespace agent::platform::x11 {

HResult MemoryDevice::createTexture2D(const TextureDesc& desc, std::shared_ptr<Texture2D>& texture) {
    std::shared_ptr<MemoryTexture> created;
    const HResult hr = MemoryTexture::create(desc, created);
    if (succeeded(hr)) texture = std::move(created);
    return hr;
}

std::shared_ptr<VideoDevice> MemoryDevice::queryVideoDevice() {
    if (video_ == nullptr) video_ = std::make_shared<MemoryVideoDevice>();
    return video_;
}

}  // namespace agent::platform::x11
