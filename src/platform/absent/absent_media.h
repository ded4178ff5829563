// The media platform of a machine without codecs: no codec class is registered, enumeration
// finds no encoder, and the objects that only a codec would consume cannot be made. Media types
// are plain values and still work.
#pragma once

#include "platform/media.h"

namespace agent::platform {

class AbsentMedia : public Media {
  public:
    HResult createTransform(TransformClass, std::shared_ptr<Transform>&) override {
        return kClassNotRegistered;
    }
    HResult enumTransforms(TransformCategory, std::uint32_t, const RegisterTypeInfo*, const RegisterTypeInfo*,
                           std::vector<std::shared_ptr<Activate>>& activates) override {
        activates.clear();
        return kOk;
    }
    HResult createMediaType(std::shared_ptr<MediaType>& type) override {
        type = std::make_shared<MediaType>();
        return kOk;
    }
    HResult createSample(std::shared_ptr<Sample>&) override { return kNotImpl; }
    HResult createMemoryBuffer(std::uint32_t, std::shared_ptr<MediaBuffer>&) override { return kNotImpl; }
    HResult createDxgiSurfaceBuffer(const std::shared_ptr<Texture2D>&, std::uint32_t, bool,
                                    std::shared_ptr<MediaBuffer>&) override {
        return kNotImpl;
    }
    HResult createDxgiDeviceManager(std::uint32_t&, std::shared_ptr<DxgiDeviceManager>&) override {
        return kNotImpl;
    }
};

}  // namespace agent::platform
