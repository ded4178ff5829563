// A decoder transform double whose answers come from a fuzz input's script: for each input it
// is handed, one script byte says whether the input is taken, refused or rejected, and what
// comes out for it (frames of the output type's size, a frame one byte short, a stream change,
// nothing, a failure). The script is read in a cycle; an empty one gives one whole frame per
// input. Frames above kMaxFramePixels are never made, which keeps every run short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fakes/fake_media.h"

namespace agent::fuzz {

class ScriptedDecoder : public fakes::FakeTransform {
  public:
    static constexpr std::uint64_t kMaxFramePixels = 1u << 22;

    ScriptedDecoder(fakes::MediaCallLog* log, std::vector<std::uint8_t> script);

    platform::HResult processInput(std::uint32_t stream, platform::Sample& sample,
                                   std::uint32_t flags) override;

  private:
    std::uint8_t nextAction();
    // The NV12 bytes of one frame at the size of the last output type set; 0 when there is none.
    std::size_t frameBytes() const;
    void queueOutputs(std::uint8_t action);

    std::vector<std::uint8_t> script_;
    std::size_t next_ = 0;
};

}  // namespace agent::fuzz
