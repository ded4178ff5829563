// An H264Encoder over the media doubles, with the software encoder registered and no
// hardware encoder listed unless a test adds one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/h264_encoder.h"
#include "codec/stub_graphics.h"
#include "fakes/fake_media.h"

namespace agent::testing {

namespace pf = agent::platform;
using Bytes = std::vector<std::uint8_t>;

class EncoderTest : public ::testing::Test {
  protected:
    std::shared_ptr<fakes::FakeTransform> software() {
        return media.transforms[pf::TransformClass::H264Encoder];
    }

    // 640x360 at 30 fps, 4 Mbit/s, a key frame every second.
    bool openDefault(EncoderChoice choice, const std::shared_ptr<pf::Device>& withDevice = nullptr) {
        return encoder.open({640, 360, 30, 4000, 1000}, choice, withDevice, error);
    }

    // Encodes one 640x360 frame from memory; true when the encoder asked `transform` for its
    // event queue on the way, as it does for an asynchronous transform only.
    bool takesEventsOf(const fakes::FakeTransform& transform) {
        Bytes unit;
        bool key = false;
        encoder.encodeNv12(Bytes(640 * 360 * 3 / 2), KeyFrameRequest::None, 0, unit, key, error);
        return transform.eventGeneratorQueries > 0;
    }

    fakes::FakeMedia media;
    H264Encoder encoder{media};
    std::string error = "untouched";
    std::shared_ptr<StubDevice> device = std::make_shared<StubDevice>();
};

}  // namespace agent::testing
