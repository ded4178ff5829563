// An H.264 Annex B byte stream cut into access units at its access unit delimiters (NAL unit
// type 9), so that a test can hand a whole stream to render mode one access unit at a time, as
// the parent application does with what its encoder sends.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/test_messages.h"

namespace agent::test {

// Each unit starts with the start code of its delimiter (a four-byte start code keeps its
// leading zero). Bytes before the first delimiter belong to the first unit; a stream without
// any delimiter is a single unit; an empty stream has none.
std::vector<Bytes> splitAtAccessUnitDelimiters(std::span<const std::uint8_t> stream);

}  // namespace agent::test
