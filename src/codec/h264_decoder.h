// H264Decoder turns H.264 access units into BGRA images in memory. It wraps the system's H.264
// decoder transform (created by class), takes its output as NV12 at the size it was opened
// with, and converts each frame to B, G, R, A (alpha 255), rows top to bottom, width * 4 bytes
// apart.
//
// Thread rule: one owner thread makes every call, after it has started COM and Media
// Foundation. Only a decoder whose last open() returned true is fed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/media.h"

namespace agent {

// The outcome of one decode call. The error text the call fills is detail for the parent; the
// caller decides by this alone.
enum class DecodeResult {
    Picture,       // at least one frame came out: the image holds the newest
    NoPictureYet,  // the input went in but no frame came out yet: not a failure
    Failed,        // the decoder is not open, or it refused the input
};

class H264Decoder {
  public:
    // The largest picture accepted: no side above 16384 pixels and no more pixels than the
    // largest frame H.264 defines (139264 macroblocks), so an absurd size fails at open
    // instead of sizing buffers by it.
    static constexpr std::uint32_t kMaxSide = 16384;
    static constexpr std::uint64_t kMaxPixels = 139264u * 256u;

    explicit H264Decoder(platform::Media& media);
    // Releases the transform without ending its stream.
    ~H264Decoder() = default;
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Ends and releases any previous transform, then creates a fresh one for width x height
    // (each made even: 1921 x 1081 decodes as 1920 x 1080) with NV12 output. On failure `error`
    // holds the reason; a transform whose types could not be set stays held until the next
    // open, close or destruction, and must not be fed.
    bool open(std::uint32_t width, std::uint32_t height, std::string& error);

    // Submits one access unit. Picture: `image` holds the newest frame (resized, not recreated,
    // to width * height * 4 bytes). NoPictureYet: `error` and the image stay as they were.
    // Failed: `error` says why, the image stays as it was.
    DecodeResult decode(std::span<const std::uint8_t> accessUnit, std::vector<std::uint8_t>& image,
                        std::string& error);

    // Ends the stream and releases the transform; frames still inside it are dropped. The size
    // stays. Does nothing without a transform.
    void close();

    bool isOpen() const { return transform_ != nullptr; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    bool setInputType(std::string& error);
    // Sets the first NV12 type among the first 32 offered, at the opened size.
    bool selectOutputType(std::string& error);
    // Collects up to 8 outputs without submitting input; each converted frame overwrites the
    // previous one in `image`. False when nothing was converted.
    bool drain(std::vector<std::uint8_t>& image);
    bool convertOutput(platform::Sample& sample, std::vector<std::uint8_t>& image);
    std::shared_ptr<platform::Sample> makeInputSample(std::span<const std::uint8_t> accessUnit);
    void endStream();
    std::uint64_t frameSize() const { return platform::packPair(width_, height_); }
    std::uint32_t nv12Bytes() const;

    platform::Media& media_;
    std::shared_ptr<platform::Transform> transform_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace agent
