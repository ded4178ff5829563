// One desktop image in memory as a capture source lends it to its caller: what capture makes and
// the colour conversion reads.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace agent {

// B, G, R, A, rows top to bottom, `width` x 4 bytes apart. The bytes belong to the source that
// filled it and stay valid and unchanged until its next capture call, its releaseFrame() or its
// close, whichever comes first. A call that gives no frame leaves the fields as they were, but
// the bytes of an earlier frame are gone with it.
struct CapturedFrame {
    std::span<const std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string_view pipeline;  // the label of the capture path that filled it, a literal
};

}  // namespace agent
