// The Direct3D 11 video processor passed through to the real COM objects: each operation is
// the one call it names, with its result unchanged.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <memory>

#include "platform/video.h"

namespace agent::platform {

// Contract objects over the device's and the immediate context's video interfaces (null
// stays null: the device was created without video support).
std::shared_ptr<VideoDevice> wrapVideoDevice(Microsoft::WRL::ComPtr<ID3D11VideoDevice> device);
std::shared_ptr<VideoContext> wrapVideoContext(Microsoft::WRL::ComPtr<ID3D11VideoContext> context);

}  // namespace agent::platform
