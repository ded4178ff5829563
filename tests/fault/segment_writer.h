// Writes the access units of a stream to files that an independent decoder (the ffmpeg tool)
// can check: one Annex B file per run of frames of one picture size, and a manifest with a line
// "FILE WIDTH HEIGHT FRAMES" for each, so that the number of pictures decoded and their size
// can be held against what the agent sent.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

namespace agent::fault {

class SegmentWriter {
  public:
    // `folder` must exist; the manifest is `folder`/segments.txt.
    explicit SegmentWriter(std::string folder);
    ~SegmentWriter();
    SegmentWriter(const SegmentWriter&) = delete;
    SegmentWriter& operator=(const SegmentWriter&) = delete;

    // False when the first frame of a new size is no key frame: nothing could decode it.
    bool add(std::uint32_t width, std::uint32_t height, bool keyFrame,
             std::span<const std::uint8_t> accessUnit);
    std::uint32_t segments() const { return segments_; }

  private:
    void closeSegment();

    std::string folder_;
    std::ofstream manifest_;
    std::ofstream segment_;
    std::string segmentName_;
    std::uint32_t segments_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace agent::fault
