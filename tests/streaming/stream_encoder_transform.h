// An encoder transform for streaming tests: it answers each input at once with an access unit
// of its own, which is a key frame exactly when the encoder forced one for that input, unless
// the test scripted that input otherwise. It keeps only a small record per input, so a run of
// thousands of frames stays small.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_media.h"
#include "fakes/manual_clock.h"

namespace agent::test {

class StreamEncoderTransform : public fakes::FakeTransform {
  public:
    enum class Answer {
        Unit,     // an access unit for this input
        Nothing,  // accepted, nothing comes out (the encoder keeps the picture)
        Refuse,   // the input is refused with a failure
    };
    struct Input {
        std::int64_t time = 0;
        bool forced = false;   // a key frame was forced for it
        bool surface = false;  // it came as a texture, not as bytes
        platform::Texture2D* texture = nullptr;
        std::size_t bytes = 0;              // the length of a memory input
        std::vector<std::uint8_t> content;  // a memory input's bytes, when keepContent is set
    };

    // `clock`, when given, is advanced by each entry of `encodeTimes` as its input is taken.
    StreamEncoderTransform(fakes::MediaCallLog* log, std::string label, fakes::ManualClock* clock = nullptr);

    platform::HResult processInput(std::uint32_t stream, platform::Sample& sample,
                                   std::uint32_t flags) override;

    // The access unit that answers the input with this number (from 0).
    static std::vector<std::uint8_t> unitFor(std::size_t input, bool keyFrame);

    std::deque<Answer> script;  // one per input, then Unit
    bool keepContent = false;   // each Input keeps a copy of the bytes it brought
    // Real time that each input takes, as a slow encoder would; the test's clock does not see it.
    std::chrono::microseconds realDelay{0};
    // Called halfway through that delay with the number of the input being encoded (from 0), on
    // the thread that encodes: what the parent does while a picture is in the encoder.
    std::function<void(std::size_t input)> whileEncoding;
    std::deque<std::chrono::milliseconds> encodeTimes;
    std::vector<Input> received;

  private:
    bool forcedSinceLastInput();

    fakes::ManualClock* clock_;
    std::size_t valuesSeen_ = 0;
};

}  // namespace agent::test
