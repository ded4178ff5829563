#include "tool/sps_picture_size.h"

#include <vector>

namespace agent::tool {

namespace {

constexpr std::uint32_t kLargestSide = 16384;

// Reads the bits of a NAL payload with its emulation-prevention bytes taken out. Every read
// past the end fails the reader for good instead of reading outside the data.
class BitReader {
  public:
    explicit BitReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool ok() const { return ok_; }

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 1 | bit();
        return value;
    }

    // Exp-Golomb, at most 31 leading zeros (32-bit values).
    std::uint32_t ue() {
        int zeros = 0;
        while (ok_ && bit() == 0) {
            if (++zeros > 31) ok_ = false;
        }
        if (!ok_) return 0;
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + bits(zeros));
    }

    std::int64_t se() {
        const std::uint32_t code = ue();
        return code % 2 == 1 ? std::int64_t{code / 2 + 1} : -std::int64_t{code / 2};
    }

  private:
    std::uint32_t bit() {
        if (position_ >= bytes_.size() * 8) {
            ok_ = false;
            return 0;
        }
        const std::uint32_t value = bytes_[position_ / 8] >> (7 - position_ % 8) & 1u;
        ++position_;
        return value;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

std::vector<std::uint8_t> withoutEmulationPrevention(std::span<const std::uint8_t> nal) {
    std::vector<std::uint8_t> bytes;
    int zeros = 0;
    for (const std::uint8_t b : nal) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        bytes.push_back(b);
    }
    return bytes;
}

bool hasChromaInfo(std::uint32_t profile) {
    for (const std::uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (profile == p) return true;
    return false;
}

void skipScalingList(BitReader& reader, int size) {
    std::int64_t last = 8, next = 8;
    for (int j = 0; j < size && reader.ok(); ++j) {
        if (next != 0) next = (last + reader.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

struct ChromaFormat {
    std::uint32_t idc = 1;  // 4:2:0 unless the profile says otherwise
    bool separatePlanes = false;
};

ChromaFormat readChromaInfo(BitReader& reader) {
    ChromaFormat format;
    format.idc = reader.ue();
    if (format.idc == 3) format.separatePlanes = reader.bits(1) == 1;
    reader.ue();     // bit_depth_luma_minus8
    reader.ue();     // bit_depth_chroma_minus8
    reader.bits(1);  // qpprime_y_zero_transform_bypass_flag
    if (reader.bits(1) == 1) {
        const int lists = format.idc == 3 ? 12 : 8;
        for (int i = 0; i < lists && reader.ok(); ++i)
            if (reader.bits(1) == 1) skipScalingList(reader, i < 6 ? 16 : 64);
    }
    return format;
}

void skipPictureOrder(BitReader& reader) {
    const std::uint32_t type = reader.ue();
    if (type == 0) {
        reader.ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (type == 1) {
        reader.bits(1);
        reader.se();
        reader.se();
        const std::uint32_t cycle = reader.ue();
        for (std::uint32_t i = 0; i < cycle && reader.ok(); ++i) reader.se();
    }
}

}  // namespace

std::optional<PictureSize> spsPictureSize(std::span<const std::uint8_t> nal) {
    if (nal.empty() || (nal[0] & 0x1F) != 7) return std::nullopt;
    BitReader reader(withoutEmulationPrevention(nal.subspan(1)));
    const std::uint32_t profile = reader.bits(8);
    reader.bits(16);  // constraint flags, level
    reader.ue();      // seq_parameter_set_id
    const ChromaFormat chroma = hasChromaInfo(profile) ? readChromaInfo(reader) : ChromaFormat{};
    reader.ue();  // log2_max_frame_num_minus4
    skipPictureOrder(reader);
    reader.ue();     // max_num_ref_frames
    reader.bits(1);  // gaps_in_frame_num_value_allowed_flag
    const std::uint64_t widthMbs = std::uint64_t{reader.ue()} + 1;
    const std::uint64_t heightUnits = std::uint64_t{reader.ue()} + 1;
    const std::uint64_t frameMbsOnly = reader.bits(1);
    if (frameMbsOnly == 0) reader.bits(1);  // mb_adaptive_frame_field_flag
    reader.bits(1);                         // direct_8x8_inference_flag
    std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
    if (reader.bits(1) == 1) {
        left = reader.ue();
        right = reader.ue();
        top = reader.ue();
        bottom = reader.ue();
    }
    if (!reader.ok() || chroma.idc > 3) return std::nullopt;

    const std::uint64_t width = widthMbs * 16;
    const std::uint64_t height = (2 - frameMbsOnly) * heightUnits * 16;
    const bool monochrome = chroma.idc == 0 || chroma.separatePlanes;
    const std::uint64_t cropX = monochrome || chroma.idc == 3 ? 1 : 2;
    const std::uint64_t cropY = (monochrome || chroma.idc != 1 ? 1 : 2) * (2 - frameMbsOnly);
    if (width > kLargestSide || height > kLargestSide) return std::nullopt;
    if (cropX * (left + right) >= width || cropY * (top + bottom) >= height) return std::nullopt;
    return PictureSize{static_cast<std::uint32_t>(width - cropX * (left + right)),
                       static_cast<std::uint32_t>(height - cropY * (top + bottom))};
}

std::optional<PictureSize> accessUnitPictureSize(std::span<const std::uint8_t> accessUnit) {
    std::optional<PictureSize> size;
    for (std::size_t i = 0; i + 3 < accessUnit.size(); ++i) {
        if (accessUnit[i] != 0 || accessUnit[i + 1] != 0 || accessUnit[i + 2] != 1) continue;
        const std::size_t start = i + 3;
        std::size_t end = start;
        while (end + 2 < accessUnit.size() &&
               !(accessUnit[end] == 0 && accessUnit[end + 1] == 0 && accessUnit[end + 2] <= 1))
            ++end;
        if (end + 2 >= accessUnit.size()) end = accessUnit.size();
        if (const auto found = spsPictureSize(accessUnit.subspan(start, end - start))) size = found;
        i = end - 1;
    }
    return size;
}

}  // namespace agent::tool
