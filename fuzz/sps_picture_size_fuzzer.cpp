// The player's reader of the picture size in a sequence parameter set. Two forms, chosen by
// the first byte:
//   raw    (even): the rest is an access unit as a file may hold it; whatever the reader finds
//          is a size within the limits it promises, and a parameter set reads the same alone and
//          inside an access unit.
//   built  (odd): the rest are the choices of a parameter set written here field by field
//          (every profile, chroma format, scaling list, picture order and cropping), with its
//          emulation-prevention bytes, inside an access unit of other NAL units; the reader
//          gives exactly the cropped size that the fields describe, or nothing when it is beyond
//          16384 or cropped away.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "tool/sps_picture_size.h"

namespace {

using agent::fuzz::require;
using agent::tool::PictureSize;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kLargestSide = 16384;

// The fuzz input read as choices; past its end every choice is 0.
class Choices {
  public:
    explicit Choices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint32_t below(std::uint32_t bound) {
        const std::uint32_t wide = std::uint32_t{byte()} << 8 | byte();
        return bound == 0 ? 0 : wide % bound;
    }
    bool flag() { return (byte() & 1) != 0; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

class BitWriter {
  public:
    void bits(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    void ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        bits(0, length);
        bits(code, length + 1);
    }
    void se(std::int64_t value) { ue(value > 0 ? std::uint64_t(value) * 2 - 1 : std::uint64_t(-value) * 2); }
    // rbsp_trailing_bits, then the bytes with an emulation-prevention byte wherever two zeros
    // are followed by a byte of 3 or less.
    Bytes escaped() {
        bit(1);
        while (used_ % 8 != 0) bit(0);
        Bytes out;
        int zeros = 0;
        for (const std::uint8_t b : bytes_) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

  private:
    void bit(std::uint64_t value) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (value != 0) bytes_.back() |= std::uint8_t(0x80u >> (used_ % 8));
        ++used_;
    }

    Bytes bytes_;
    std::size_t used_ = 0;
};

constexpr std::uint8_t kProfiles[] = {66, 77, 88,  100, 110, 122, 244, 44,
                                      83, 86, 118, 128, 138, 139, 134, 135};

bool hasChromaInfo(std::uint8_t profile) {
    return profile != 66 && profile != 77 && profile != 88;
}

void writeScalingList(BitWriter& out, Choices& in, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int delta = int(in.byte()) - 128;
            out.se(delta);
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// A parameter set from the choices, and the size a decoder of it puts out.
Bytes builtParameterSet(Choices& in, std::optional<PictureSize>& size) {
    BitWriter out;
    const std::uint8_t profile = kProfiles[in.below(sizeof kProfiles)];
    out.bits(profile, 8);
    out.bits(in.below(65536), 16);  // constraint flags, level
    out.ue(in.below(32));           // seq_parameter_set_id
    std::uint32_t chroma = 1;
    bool separatePlanes = false;
    if (hasChromaInfo(profile)) {
        chroma = in.below(5);  // 4 is not a chroma format: the set is inconsistent
        out.ue(chroma);
        if (chroma == 3) {
            separatePlanes = in.flag();
            out.bits(separatePlanes, 1);
        }
        out.ue(in.below(7));
        out.ue(in.below(7));
        out.bits(in.flag(), 1);
        const bool matrix = in.flag();
        out.bits(matrix, 1);
        for (int i = 0; matrix && i < (chroma == 3 ? 12 : 8); ++i) {
            const bool present = in.flag();
            out.bits(present, 1);
            if (present) writeScalingList(out, in, i < 6 ? 16 : 64);
        }
    }
    out.ue(in.below(13));  // log2_max_frame_num_minus4
    const std::uint32_t order = in.below(3);
    out.ue(order);
    if (order == 0) {
        out.ue(in.below(13));
    } else if (order == 1) {
        out.bits(in.flag(), 1);
        out.se(std::int64_t(in.below(65536)) - 32768);
        out.se(std::int64_t(in.below(65536)) - 32768);
        const std::uint32_t cycle = in.below(32);  // up to 255 are allowed; a few exercise the loop as well
        out.ue(cycle);
        for (std::uint32_t i = 0; i < cycle; ++i) out.se(std::int64_t(in.below(65536)) - 32768);
    }
    out.ue(in.below(17));  // max_num_ref_frames
    out.bits(in.flag(), 1);
    // Mostly sizes that fit, sometimes any 16-bit count of macroblocks.
    const std::uint64_t widthMbs = 1 + (in.flag() ? in.below(65536) : in.below(1024));
    const std::uint64_t heightUnits = 1 + (in.flag() ? in.below(65536) : in.below(1024));
    out.ue(widthMbs - 1);
    out.ue(heightUnits - 1);
    const bool frameMbsOnly = in.flag();
    out.bits(frameMbsOnly, 1);
    if (!frameMbsOnly) out.bits(in.flag(), 1);
    out.bits(in.flag(), 1);  // direct_8x8_inference_flag
    const bool cropped = in.flag();
    out.bits(cropped, 1);
    std::uint64_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    for (std::uint64_t& side : crop)
        if (cropped) {
            side = in.flag() ? in.below(65536) : in.below(64);
            out.ue(side);
        }
    out.bits(0, 1);  // vui_parameters_present_flag
    const std::uint64_t width = widthMbs * 16;
    const std::uint64_t height = (frameMbsOnly ? 1 : 2) * heightUnits * 16;
    const bool monochrome = chroma == 0 || separatePlanes;
    const std::uint64_t unitX = monochrome || chroma == 3 ? 1 : 2;
    const std::uint64_t unitY = (monochrome || chroma != 1 ? 1 : 2) * (frameMbsOnly ? 1 : 2);
    const std::uint64_t cropX = unitX * (crop[0] + crop[1]);
    const std::uint64_t cropY = unitY * (crop[2] + crop[3]);
    size.reset();
    if (chroma <= 3 && width <= kLargestSide && height <= kLargestSide && cropX < width && cropY < height)
        size = PictureSize{std::uint32_t(width - cropX), std::uint32_t(height - cropY)};
    Bytes nal{std::uint8_t(0x67)};
    const Bytes body = out.escaped();
    nal.insert(nal.end(), body.begin(), body.end());
    return nal;
}

void append(Bytes& unit, std::span<const std::uint8_t> nal) {
    for (const std::uint8_t b : {0, 0, 0, 1}) unit.push_back(b);
    unit.insert(unit.end(), nal.begin(), nal.end());
}

void checkWithinLimits(const std::optional<PictureSize>& size) {
    if (size)
        require(size->width > 0 && size->height > 0 && size->width <= kLargestSide &&
                    size->height <= kLargestSide,
                "a size is never empty and never beyond 16384");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        const std::optional<PictureSize> inUnit = agent::tool::accessUnitPictureSize(rest);
        checkWithinLimits(inUnit);
        const std::optional<PictureSize> alone = agent::tool::spsPictureSize(rest);
        checkWithinLimits(alone);
        // Inside an access unit the set reads the same, unless its bytes hold what ends a NAL unit.
        bool endsEarly = false;
        for (std::size_t i = 0; i + 2 < rest.size(); ++i)
            endsEarly = endsEarly || (rest[i] == 0 && rest[i + 1] == 0 && rest[i + 2] <= 1);
        if (!endsEarly) {
            Bytes unit;
            append(unit, rest);
            require(agent::tool::accessUnitPictureSize(unit) == alone, "a set reads the same inside a unit");
        }
        return 0;
    }
    Choices in(rest);
    std::optional<PictureSize> wanted;
    const Bytes sps = builtParameterSet(in, wanted);
    require(agent::tool::spsPictureSize(sps) == wanted, "the set's cropped size, or nothing");

    // The set among the other NAL units of a key frame, with a stale set before it.
    Bytes unit;
    append(unit, Bytes{0x09, 0xf0});
    std::optional<PictureSize> ignored;
    Choices other(rest.subspan(rest.size() / 2));
    append(unit, builtParameterSet(other, ignored));
    append(unit, sps);
    append(unit, Bytes{0x68, 0xce, 0x38, 0x80});
    append(unit, Bytes{0x65, 0x88, 0x84, 0x00, 0x33});
    const std::optional<PictureSize> inUnit = agent::tool::accessUnitPictureSize(unit);
    require(inUnit == (wanted ? wanted : ignored), "the last parameter set that gives a size");
    return 0;
}
