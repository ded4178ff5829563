// The picture size that an H.264 sequence parameter set announces, after its cropping: what a
// decoder of the stream puts out and what a player announces to the agent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace agent::tool {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PictureSize&) const = default;
};

// `nal` is one NAL unit without its start code, beginning with the NAL header byte. Nothing
// for another NAL type, a truncated or inconsistent parameter set, or a size beyond 16384.
std::optional<PictureSize> spsPictureSize(std::span<const std::uint8_t> nal);

// The size of the last sequence parameter set inside an Annex B access unit, if it holds one.
std::optional<PictureSize> accessUnitPictureSize(std::span<const std::uint8_t> accessUnit);

}  // namespace agent::tool
