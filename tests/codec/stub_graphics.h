// The smallest Direct3D objects the encoder's device and texture paths need: they are only
// handed through to the media contract, never used.
#pragma once

#include <memory>

#include "platform/graphics.h"

namespace agent::testing {

class StubTexture : public platform::Texture2D {
  public:
    platform::TextureDesc getDesc() const override { return {}; }
};

class StubDevice : public platform::Device {
  public:
    platform::HResult createTexture2D(const platform::TextureDesc&,
                                      std::shared_ptr<platform::Texture2D>&) override {
        return platform::kNotImpl;
    }
    std::shared_ptr<platform::VideoDevice> queryVideoDevice() override { return nullptr; }
    std::shared_ptr<platform::Multithread> queryMultithread() override { return nullptr; }
};

}  // namespace agent::testing
