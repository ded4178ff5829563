#include "stream_encoder_transform.h"

#include <thread>
#include <utility>

namespace agent::test {

StreamEncoderTransform::StreamEncoderTransform(fakes::MediaCallLog* log, std::string label,
                                               fakes::ManualClock* clock)
    : FakeTransform(log, std::move(label)), clock_(clock) {
    // The transform provides its samples, so the encoder makes no output buffers of its own.
    streamInfo.flags = platform::kMftOutputStreamProvidesSamples;
}

bool StreamEncoderTransform::forcedSinceLastInput() {
    bool forced = false;
    for (; valuesSeen_ < codecApi->values.size(); ++valuesSeen_)
        forced = forced || codecApi->values[valuesSeen_].first == platform::CodecProperty::VideoForceKeyFrame;
    return forced;
}

std::vector<std::uint8_t> StreamEncoderTransform::unitFor(std::size_t input, bool keyFrame) {
    return {0,
            0,
            0,
            1,
            static_cast<std::uint8_t>(keyFrame ? 0x65 : 0x41),
            static_cast<std::uint8_t>(input),
            static_cast<std::uint8_t>(input >> 8)};
}

platform::HResult StreamEncoderTransform::processInput(std::uint32_t, platform::Sample& sample,
                                                       std::uint32_t) {
    Input input;
    input.forced = forcedSinceLastInput();
    sample.getSampleTime(input.time);
    std::shared_ptr<platform::MediaBuffer> buffer;
    if (platform::succeeded(sample.getBufferByIndex(0, buffer))) {
        if (auto* surface = dynamic_cast<fakes::FakeSurfaceBuffer*>(buffer.get())) {
            input.surface = true;
            input.texture = surface->texture.get();
        } else {
            std::uint32_t length = 0;
            buffer->getCurrentLength(length);
            input.bytes = length;
            std::uint8_t* data = nullptr;
            std::uint32_t maxLength = 0;
            if (keepContent && platform::succeeded(buffer->lock(data, maxLength, length))) {
                input.content.assign(data, data + length);
                buffer->unlock();
            }
        }
    }
    if (realDelay.count() > 0) std::this_thread::sleep_for(realDelay / 2);
    if (whileEncoding) whileEncoding(received.size());
    if (realDelay.count() > 0) std::this_thread::sleep_for(realDelay - realDelay / 2);
    if (clock_ && !encodeTimes.empty()) {
        clock_->advance(encodeTimes.front());
        encodeTimes.pop_front();
    }
    const Answer answer = script.empty() ? Answer::Unit : script.front();
    if (!script.empty()) script.pop_front();
    const std::size_t number = received.size();
    received.push_back(input);

    if (answer == Answer::Refuse) return platform::kFail;
    if (answer == Answer::Unit) {
        fakes::OutputStep step;
        step.bytes = unitFor(number, input.forced);
        step.cleanPoint = input.forced;
        outputs.push_back(std::move(step));
    }
    return platform::kOk;
}

}  // namespace agent::test
