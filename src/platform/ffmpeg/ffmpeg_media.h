// The media contract of the Linux build over FFmpeg. The software encoder class is libx264
// behind an encoder transform, the decoder class libavcodec's h264 decoder; enumeration of
// hardware video encoders lists those that libavcodec can open here. A codec that this
// libavcodec lacks makes its class unregistered (kClassNotRegistered), as an uninstalled
// component does on Windows. There are no Direct3D devices: DXGI surface buffers and device
// managers are not implemented.
//
// Beside the factory, what both transforms read from media types and buffers: the fields of a
// video type, the size rules every buffer sized from a type or a stream keeps to, the buffer an
// output goes into, and a buffer held locked for one scope.
//
// Any thread may call the factory; each object it creates belongs to the thread that uses it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/media.h"

namespace agent::platform::ffmpeg {

class FfmpegMedia final : public Media {
  public:
    // `softwareEncoder`: the libavcodec encoder behind TransformClass::H264Encoder.
    explicit FfmpegMedia(std::string softwareEncoder = "libx264");
    ~FfmpegMedia() override;

    HResult createTransform(TransformClass transformClass, std::shared_ptr<Transform>& transform) override;
    // Only hardware video encoders are listed (for NV12 to H.264 or unnamed types); software
    // transforms are created by class.
    HResult enumTransforms(TransformCategory category, std::uint32_t flags, const RegisterTypeInfo* inputType,
                           const RegisterTypeInfo* outputType,
                           std::vector<std::shared_ptr<Activate>>& activates) override;
    HResult createMediaType(std::shared_ptr<MediaType>& type) override;
    // Samples and memory buffers come from a pool that reuses the ones nobody holds any more.
    HResult createSample(std::shared_ptr<Sample>& sample) override;
    HResult createMemoryBuffer(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer) override;
    HResult createDxgiSurfaceBuffer(const std::shared_ptr<Texture2D>& texture, std::uint32_t subresource,
                                    bool bottomUp, std::shared_ptr<MediaBuffer>& buffer) override;
    HResult createDxgiDeviceManager(std::uint32_t& resetToken,
                                    std::shared_ptr<DxgiDeviceManager>& manager) override;

  private:
    class ObjectPool;

    std::string softwareEncoder_;
    std::unique_ptr<ObjectPool> pool_;
};

// --- video types ---
// Types are copied before they are read: the contract hands them in as const, and getters are
// not.

// MFT_SET_TYPE_TEST_ONLY: check the type without setting it.
inline constexpr std::uint32_t kSetTypeTestOnly = 0x1;

// MFT_OUTPUT_STREAM_* flags of OutputStreamInfo.
inline constexpr std::uint32_t kOutputStreamWholeSamples = 0x1;
inline constexpr std::uint32_t kOutputStreamSingleSamplePerBuffer = 0x2;
inline constexpr std::uint32_t kOutputStreamFixedSampleSize = 0x4;

struct Rate {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    bool valid() const { return numerator != 0 && denominator != 0; }
    bool operator==(const Rate& other) const {
        return std::uint64_t{numerator} * other.denominator == std::uint64_t{other.numerator} * denominator;
    }
};

// What the transforms read from a video media type, with absent items left empty.
struct VideoTypeInfo {
    MajorType majorType = MajorType::Other;
    VideoFormat subtype = VideoFormat::Other;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<Rate> frameRate;
    std::optional<std::uint32_t> defaultStride;
    std::optional<std::uint32_t> averageBitrate;

    bool isVideoOf(VideoFormat format) const { return majorType == MajorType::Video && subtype == format; }
};

VideoTypeInfo readVideoType(MediaType& type);

// --- size rules ---
// Every buffer the backend sizes from a media type or a stream is bounded by these, so no caller
// or stream can ask for more.

// No side above 16384 pixels and no more pixels than the largest H.264 frame (139264
// macroblocks).
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 139264u * 256u;

constexpr bool isWithinBounds(std::uint32_t width, std::uint32_t height) {
    return width <= kMaxSide && height <= kMaxSide && std::uint64_t{width} * height <= kMaxPixels;
}

// An even picture size within the bounds: the only sizes an NV12 type may carry.
constexpr bool isFrameSizeSupported(std::uint32_t width, std::uint32_t height) {
    return width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0 && isWithinBounds(width, height);
}

// Bytes of an NV12 picture whose rows are `pitch` bytes apart; the height is even.
constexpr std::size_t nv12Bytes(std::uint32_t pitch, std::uint32_t height) {
    return std::size_t{pitch} * height + std::size_t{pitch} * (height / 2);
}

// --- buffers ---

// The first buffer of a sample that the caller gave for an output, or null when it has none.
std::shared_ptr<MediaBuffer> firstBuffer(Sample& sample);

// A media buffer held locked for one scope: lock on construction, unlock on destruction.
class LockedBuffer {
  public:
    explicit LockedBuffer(MediaBuffer& buffer) : buffer_(buffer) {
        ok_ = succeeded(buffer_.lock(data_, maxLength_, currentLength_)) && data_ != nullptr;
    }
    ~LockedBuffer() {
        if (ok_) buffer_.unlock();
    }
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;

    bool ok() const { return ok_; }
    std::uint8_t* data() const { return data_; }
    std::uint32_t maxLength() const { return maxLength_; }
    // The current length, never trusted past the end of the buffer.
    std::uint32_t usableLength() const { return std::min(currentLength_, maxLength_); }

  private:
    MediaBuffer& buffer_;
    bool ok_ = false;
    std::uint8_t* data_ = nullptr;
    std::uint32_t maxLength_ = 0;
    std::uint32_t currentLength_ = 0;
};

}  // namespace agent::platform::ffmpeg
