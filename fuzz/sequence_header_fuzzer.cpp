// The rewrite of an encoder's sequence header blob into an Annex B byte stream, over any blob:
// the codec's rewrite and the Linux backend's extradata rewrite agree wherever both rewrite, a
// rewritten header is a byte stream of parameter sets taken from the blob, and anything that
// cannot be rewritten comes back unchanged (codec) or empty (backend).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/annex_b.h"
#include "fuzz_check.h"
#include "platform/ffmpeg/ffmpeg_encoder_session.h"

namespace {

using agent::fuzz::require;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

// Every NAL unit of a rewritten header sits behind 00 00 00 01 and is a run of the blob.
void requireParameterSetsOf(const Bytes& header, std::span<const std::uint8_t> blob) {
    require(agent::startsWithStartCode(header), "a rewritten header starts with a start code");
    const std::span<const std::uint8_t> all(header);
    std::size_t at = 0;
    while (at < all.size()) {
        require(all.size() - at >= 4 && std::equal(std::begin(kStartCode), std::end(kStartCode), &all[at]),
                "each set behind 00 00 00 01");
        const auto rest = all.subspan(at + 4);
        const auto next = std::search(rest.begin(), rest.end(), std::begin(kStartCode), std::end(kStartCode));
        // A set may itself hold 00 00 00 01; the pieces between are then still runs of the blob.
        const auto set = rest.first(static_cast<std::size_t>(next - rest.begin()));
        require(set.empty() || agent::containsRun(blob, set), "parameter set bytes come from the blob");
        at += 4 + set.size();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> blob(data, size);
    const Bytes header = agent::sequenceHeaderToAnnexB(blob);
    const Bytes extradata = agent::platform::ffmpeg::annexBExtradata(blob);
    const Bytes unchanged(blob.begin(), blob.end());

    if (header != unchanged) requireParameterSetsOf(header, blob);
    if (!extradata.empty() && extradata != unchanged) {
        requireParameterSetsOf(extradata, blob);
        require(header == extradata, "both rewrites read a configuration record alike");
    }
    // Each entry trades its two length bytes for a four-byte start code.
    require(header.size() <= 2 * blob.size() && extradata.size() <= 2 * blob.size(),
            "a rewrite is never much larger than its blob");
    (void)agent::platform::ffmpeg::firstNalType(blob);
    return 0;
}
