#include "streaming_rig.h"

#include <algorithm>
#include <variant>

namespace agent::test {

StreamingRig::StreamingRig()
    : FakePlatform({2}), software(std::make_shared<StreamEncoderTransform>(&media.log, "software", &clock)) {
    graphics.device->videoDevice = videoDevice;
    graphics.context->videoContext = videoContext;
    desktop.monitors = {{0, 0, 64, 48}, {64, 0, 128, 48}};
    media.transforms[platform::TransformClass::H264Encoder] = software;
}

void StreamingRig::queueDesktop(int count, std::uint32_t width, std::uint32_t height) {
    const auto image = fakes::FakeTexture::bgra(width, height);
    for (int i = 0; i < count; ++i) graphics.duplication().queue(image);
}

std::shared_ptr<StreamEncoderTransform> StreamingRig::addHardwareEncoder(const std::u16string& friendlyName) {
    const auto activate = media.addHardwareEncoder("hardware", friendlyName.c_str());
    auto transform = std::make_shared<StreamEncoderTransform>(&media.log, "hardware", &clock);
    activate->transform = transform;
    return transform;
}

DesktopImage desktopFrame(std::uint32_t width, std::uint32_t height) {
    return DesktopImage{fakes::FakeTexture::bgra(width, height)};
}

int countOf(const std::vector<std::string>& entries, const std::string& entry) {
    return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

EncoderOpening lastOpening(const fakes::FakeTransform& transform) {
    EncoderOpening opening;
    if (!transform.outputTypesSet.empty()) {
        const auto& type = transform.outputTypesSet.back();
        const auto size = std::get<std::uint64_t>(type.at(platform::Attribute::FrameSize));
        opening.width = static_cast<std::uint32_t>(size >> 32);
        opening.height = static_cast<std::uint32_t>(size);
        opening.fps = static_cast<std::uint32_t>(
            std::get<std::uint64_t>(type.at(platform::Attribute::FrameRate)) >> 32);
        opening.bitrate = std::get<std::uint32_t>(type.at(platform::Attribute::AvgBitrate));
    }
    if (transform.codecApi)
        for (const auto& [property, value] : transform.codecApi->values)
            if (property == platform::CodecProperty::MpvGopSize)
                opening.gopSize = std::get<std::uint32_t>(value);
    return opening;
}

std::unique_ptr<StreamingState> makeState(StreamingRig& rig) {
    return std::make_unique<StreamingState>(rig.graphics, rig.desktop, rig.media, rig.clock);
}

}  // namespace agent::test
