// The platform doubles that streaming tests run the mode on: one adapter with two outputs
// whose desktop images the test queues, two GDI monitors, a graphics device with the video
// processor, and an encoder transform that answers every frame (StreamEncoderTransform) in
// place of the software encoder. No hardware encoder unless a test adds one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_graphics.h"
#include "fakes/fake_platform.h"
#include "fakes/fake_video.h"
#include "fakes/manual_clock.h"
#include "platform/captured_frame.h"
#include "stream_encoder_transform.h"
#include "streaming/streaming_state.h"

namespace agent::test {

struct StreamingRig : fakes::FakePlatform {
    StreamingRig();
    StreamingRig(const StreamingRig&) = delete;
    StreamingRig& operator=(const StreamingRig&) = delete;

    // `count` acquisitions of the first output deliver a desktop image of this size (all the
    // same texture); after them every acquisition times out.
    void queueDesktop(int count, std::uint32_t width, std::uint32_t height);
    // A hardware encoder that enumeration lists, answering like the software one.
    std::shared_ptr<StreamEncoderTransform> addHardwareEncoder(const std::u16string& friendlyName);

    fakes::ManualClock clock;
    std::shared_ptr<fakes::FakeVideoDevice> videoDevice = std::make_shared<fakes::FakeVideoDevice>();
    std::shared_ptr<fakes::FakeVideoContext> videoContext = std::make_shared<fakes::FakeVideoContext>();
    std::shared_ptr<StreamEncoderTransform> software;
};

// The desktop image that queueDesktop delivers, lent as a capture source lends it.
struct DesktopImage {
    std::shared_ptr<fakes::FakeTexture> texture;
    operator CapturedFrame() const {
        return CapturedFrame{texture->pixels, texture->desc.width, texture->desc.height, "test"};
    }
};
DesktopImage desktopFrame(std::uint32_t width, std::uint32_t height);

// How often `entry` stands in a call log.
int countOf(const std::vector<std::string>& entries, const std::string& entry);

// What an encoder transform was last opened with, read from the output type and the codec
// values it was given; all 0 before its first opening.
struct EncoderOpening {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t bitrate = 0;  // bits per second
    std::uint32_t gopSize = 0;
    bool operator==(const EncoderOpening&) const = default;
};
EncoderOpening lastOpening(const fakes::FakeTransform& transform);

// A StreamingState on the rig's doubles and clock, for tests that run single iterations.
std::unique_ptr<StreamingState> makeState(StreamingRig& rig);

}  // namespace agent::test
