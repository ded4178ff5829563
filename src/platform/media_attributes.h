// Media Foundation attribute stores as plain value bags. Keys and GUID values are small enums of
// our own; only the win32 backend knows the GUIDs behind them. Media types, samples and
// activation objects are attribute stores too.
//
// A store keeps its items in memory. An object that the platform itself keeps (a transform's
// attributes, a native sample) overrides every operation to forward to the platform's store.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace agent::platform {

// The keys the system reads or writes. Each key has one value kind, named beside it.
enum class Attribute : std::uint32_t {
    MajorType,              // MF_MT_MAJOR_TYPE: MajorType
    Subtype,                // MF_MT_SUBTYPE: VideoFormat
    FrameSize,              // MF_MT_FRAME_SIZE: UINT64, width in the upper 32 bits
    FrameRate,              // MF_MT_FRAME_RATE: UINT64, numerator in the upper 32 bits
    PixelAspectRatio,       // MF_MT_PIXEL_ASPECT_RATIO: UINT64
    InterlaceMode,          // MF_MT_INTERLACE_MODE: UINT32
    AvgBitrate,             // MF_MT_AVG_BITRATE: UINT32, bits per second
    DefaultStride,          // MF_MT_DEFAULT_STRIDE: UINT32 (a signed stride stored as its bits)
    SampleSize,             // MF_MT_SAMPLE_SIZE: UINT32
    AllSamplesIndependent,  // MF_MT_ALL_SAMPLES_INDEPENDENT: UINT32
    MpegSequenceHeader,     // MF_MT_MPEG_SEQUENCE_HEADER: blob
    LowLatency,             // MF_LOW_LATENCY: UINT32
    TransformAsync,         // MF_TRANSFORM_ASYNC: UINT32
    TransformAsyncUnlock,   // MF_TRANSFORM_ASYNC_UNLOCK: UINT32
    FriendlyName,           // MFT_FRIENDLY_NAME_Attribute: string
    CleanPoint,             // MFSampleExtension_CleanPoint: UINT32
};

// GUID values of MF_MT_MAJOR_TYPE. Other stands for every GUID the system does not name.
enum class MajorType : std::uint32_t { Other, Video };

// GUID values of MF_MT_SUBTYPE.
enum class VideoFormat : std::uint32_t { Other, Nv12, H264 };

// MFVideoInterlace_Progressive.
inline constexpr std::uint32_t kInterlaceProgressive = 2;

using Blob = std::vector<std::uint8_t>;
// Strings are UTF-16, as the platform keeps them.
using AttributeValue =
    std::variant<std::uint32_t, std::uint64_t, MajorType, VideoFormat, Blob, std::u16string>;

// Packs two 32-bit values the way MF_MT_FRAME_SIZE and MF_MT_FRAME_RATE hold them.
constexpr std::uint64_t packPair(std::uint32_t high, std::uint32_t low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// IMFAttributes. Getters answer kMfAttributeNotFound for a missing key and kMfInvalidType for a
// value of another kind; getBlob answers kNotSufficientBuffer when the buffer is too small.
class AttributeStore {
  public:
    using Items = std::map<Attribute, AttributeValue>;

    virtual ~AttributeStore() = default;

    virtual HResult getUint32(Attribute key, std::uint32_t& value);
    virtual HResult setUint32(Attribute key, std::uint32_t value);
    virtual HResult getUint64(Attribute key, std::uint64_t& value);
    virtual HResult setUint64(Attribute key, std::uint64_t value);
    virtual HResult getGuid(Attribute key, MajorType& value);
    virtual HResult getGuid(Attribute key, VideoFormat& value);
    virtual HResult setGuid(Attribute key, MajorType value);
    virtual HResult setGuid(Attribute key, VideoFormat value);
    virtual HResult getBlobSize(Attribute key, std::uint32_t& size);
    // Copies the blob to the front of `buffer`; `blobSize` receives its length.
    virtual HResult getBlob(Attribute key, std::span<std::uint8_t> buffer, std::uint32_t& blobSize);
    virtual HResult setBlob(Attribute key, std::span<const std::uint8_t> value);
    virtual HResult getAllocatedString(Attribute key, std::u16string& value);
    virtual HResult setString(Attribute key, std::u16string_view value);

    // The items held in memory, for backends that translate a whole store and for tests.
    const Items& items() const { return items_; }

  private:
    template <typename T>
    HResult find(Attribute key, const T*& held) const;
    template <typename T>
    HResult get(Attribute key, T& value) const;

    Items items_;
};

}  // namespace agent::platform
