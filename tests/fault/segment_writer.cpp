#include "fault/segment_writer.h"

#include <cstdio>

namespace agent::fault {

SegmentWriter::SegmentWriter(std::string folder)
    : folder_(std::move(folder)), manifest_(folder_ + "/segments.txt") {}

SegmentWriter::~SegmentWriter() {
    closeSegment();
}

void SegmentWriter::closeSegment() {
    if (!segment_.is_open()) return;
    segment_.close();
    manifest_ << segmentName_ << ' ' << width_ << ' ' << height_ << ' ' << frames_ << '\n';
    manifest_.flush();
}

bool SegmentWriter::add(std::uint32_t width, std::uint32_t height, bool keyFrame,
                        std::span<const std::uint8_t> accessUnit) {
    bool decodable = true;
    if (!segment_.is_open() || width != width_ || height != height_) {
        closeSegment();
        char name[64];
        std::snprintf(name, sizeof name, "segment-%04u-%ux%u.h264", segments_++, width, height);
        segmentName_ = name;
        segment_.open(folder_ + "/" + segmentName_, std::ios::binary);
        width_ = width;
        height_ = height;
        frames_ = 0;
        decodable = keyFrame;
    }
    segment_.write(reinterpret_cast<const char*>(accessUnit.data()),
                   static_cast<std::streamsize>(accessUnit.size()));
    ++frames_;
    return decodable;
}

}  // namespace agent::fault
