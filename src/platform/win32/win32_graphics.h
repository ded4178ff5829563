// DXGI and Direct3D 11 passed through to the real COM objects: each operation is the one call
// it names, with its result unchanged. The adapters hold one reference to their COM object
// and release it when the last shared_ptr goes.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <memory>

#include "platform/graphics.h"

namespace agent::platform {

class Win32Graphics final : public Graphics {
  public:
    HResult createDxgiFactory1(std::shared_ptr<Factory1>& factory) override;
    HResult createDevice(Adapter& adapter, std::uint32_t flags, std::span<const FeatureLevel> levels,
                         std::shared_ptr<Device>& device, std::shared_ptr<DeviceContext>& context) override;
};

// The COM objects behind this backend's device and textures, for the other win32 adapters
// (video processor, Media Foundation). Null for an object that another backend made.
ID3D11Device* nativeDevice(Device& device);
ID3D11Texture2D* nativeTexture(Texture2D& texture);

// A contract texture over a COM texture (null stays null).
std::shared_ptr<Texture2D> wrapTexture(Microsoft::WRL::ComPtr<ID3D11Texture2D> texture);

}  // namespace agent::platform
