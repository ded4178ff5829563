// The media platform of a machine without codecs: no codec class is registered, enumeration
// finds no encoder, and the objects that only a codec would consume cannot be made. Media types
// are plain values and still work.
#pragma once

#include "platform/media.h"

namespace agent::fakes {

class AbsentMedia : public platform::Media {
  public:
    platform::HResult createTransform(platform::TransformClass,
                                      std::shared_ptr<platform::Transform>&) override {
        return platform::kClassNotRegistered;
    }
    platform::HResult enumTransforms(platform::TransformCategory, std::uint32_t,
                                     const platform::RegisterTypeInfo*, const platform::RegisterTypeInfo*,
                                     std::vector<std::shared_ptr<platform::Activate>>& activates) override {
        activates.clear();
        return platform::kOk;
    }
    platform::HResult createMediaType(std::shared_ptr<platform::MediaType>& type) override {
        type = std::make_shared<platform::MediaType>();
        return platform::kOk;
    }
    platform::HResult createSample(std::shared_ptr<platform::Sample>&) override { return platform::kNotImpl; }
    platform::HResult createMemoryBuffer(std::uint32_t, std::shared_ptr<platform::MediaBuffer>&) override {
        return platform::kNotImpl;
    }
    platform::HResult createDxgiSurfaceBuffer(const std::shared_ptr<platform::Texture2D>&, std::uint32_t,
                                              bool, std::shared_ptr<platform::MediaBuffer>&) override {
        return platform::kNotImpl;
    }
    platform::HResult createDxgiDeviceManager(std::uint32_t&,
                                              std::shared_ptr<platform::DxgiDeviceManager>&) override {
        return platform::kNotImpl;
    }
};

}  // namespace agent::fakes
