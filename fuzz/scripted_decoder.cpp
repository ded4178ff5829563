#include "scripted_decoder.h"

#include <utility>
#include <variant>

namespace agent::fuzz {

namespace pf = agent::platform;

namespace {

enum Action : std::uint8_t {
    kNothing = 4,
    kStreamChange,
    kShortFrame,
    kTwoFrames,
    kOutputFails,
    kNotAccepting,
    kInputFails,
    kActions,  // 0 to 3: one whole frame
};

}  // namespace

ScriptedDecoder::ScriptedDecoder(fakes::MediaCallLog* log, std::vector<std::uint8_t> script)
    : FakeTransform(log, "decoder"), script_(std::move(script)) {}

std::uint8_t ScriptedDecoder::nextAction() {
    if (script_.empty()) return 0;
    const std::uint8_t action = script_[next_ % script_.size()] % kActions;
    ++next_;
    return action;
}

std::size_t ScriptedDecoder::frameBytes() const {
    if (outputTypesSet.empty()) return 0;
    const auto found = outputTypesSet.back().find(pf::Attribute::FrameSize);
    if (found == outputTypesSet.back().end()) return 0;
    const auto* packed = std::get_if<std::uint64_t>(&found->second);
    if (packed == nullptr) return 0;
    const std::uint64_t width = *packed >> 32;
    const std::uint64_t height = *packed & 0xFFFFFFFFu;
    if (width * height > kMaxFramePixels) return 0;
    return static_cast<std::size_t>(width * height * 3 / 2);
}

void ScriptedDecoder::queueOutputs(std::uint8_t action) {
    const std::size_t bytes = frameBytes();
    fakes::OutputStep frame;
    frame.bytes.assign(bytes, 0x80);
    std::vector<fakes::OutputStep> steps;
    switch (action) {
        case kNothing:
            break;
        case kStreamChange:
            steps.push_back({.result = pf::kMfStreamChange});
            steps.push_back(frame);
            break;
        case kShortFrame:
            if (bytes != 0) frame.bytes.pop_back();
            steps.push_back(frame);
            break;
        case kTwoFrames:
            steps.push_back(frame);
            steps.push_back(frame);
            break;
        case kOutputFails:
            steps.push_back({.result = pf::kFail});
            break;
        default:
            steps.push_back(frame);
            break;
    }
    producedByInput.push_back(std::move(steps));
}

pf::HResult ScriptedDecoder::processInput(std::uint32_t stream, pf::Sample& sample, std::uint32_t flags) {
    const std::uint8_t action = nextAction();
    if (action == kNotAccepting) {
        inputResults.push_back(pf::kMfNotAccepting);
    } else if (action == kInputFails) {
        inputResults.push_back(pf::kFail);
    } else {
        queueOutputs(action);
    }
    return FakeTransform::processInput(stream, sample, flags);
}

}  // namespace agent::fuzz
