// The value types of the media contract that every backend shares.
#include <gtest/gtest.h>

#include <string>

#include "platform/media.h"
#include "platform/media_text.h"

namespace agent::platform {
namespace {

TEST(AttributeStore, AnswersByKindAndKeepsWhatWasSet) {
    AttributeStore store;
    std::uint32_t u32 = 7;
    EXPECT_EQ(store.getUint32(Attribute::LowLatency, u32), kMfAttributeNotFound);
    EXPECT_EQ(u32, 7u);

    store.setUint64(Attribute::FrameSize, packPair(1920, 1080));
    std::uint64_t u64 = 0;
    EXPECT_EQ(store.getUint64(Attribute::FrameSize, u64), kOk);
    EXPECT_EQ(u64, 0x0000078000000438ull);
    EXPECT_EQ(store.getUint32(Attribute::FrameSize, u32), kMfInvalidType);

    store.setGuid(Attribute::Subtype, VideoFormat::H264);
    VideoFormat format = VideoFormat::Other;
    MajorType major = MajorType::Other;
    EXPECT_EQ(store.getGuid(Attribute::Subtype, format), kOk);
    EXPECT_EQ(format, VideoFormat::H264);
    EXPECT_EQ(store.getGuid(Attribute::Subtype, major), kMfInvalidType);

    store.setString(Attribute::FriendlyName, u"Encoder");
    std::u16string text;
    EXPECT_EQ(store.getAllocatedString(Attribute::FriendlyName, text), kOk);
    EXPECT_EQ(text, u"Encoder");
}

TEST(AttributeStore, GetBlobNeedsRoomForTheWholeBlob) {
    AttributeStore store;
    const Blob blob{1, 2, 3, 4, 5};
    store.setBlob(Attribute::MpegSequenceHeader, blob);

    std::uint32_t size = 0;
    ASSERT_EQ(store.getBlobSize(Attribute::MpegSequenceHeader, size), kOk);
    EXPECT_EQ(size, 5u);

    Blob small(4), room(8, 0xEE);
    std::uint32_t copied = 0;
    EXPECT_EQ(store.getBlob(Attribute::MpegSequenceHeader, small, copied), kNotSufficientBuffer);
    EXPECT_EQ(store.getBlob(Attribute::MpegSequenceHeader, room, copied), kOk);
    EXPECT_EQ(copied, 5u);
    EXPECT_EQ(room, (Blob{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(store.getBlobSize(Attribute::FriendlyName, size), kMfAttributeNotFound);
}

struct TextCase {
    std::u16string utf16;
    std::string utf8;
};

class MediaText : public ::testing::TestWithParam<TextCase> {};

TEST_P(MediaText, ConvertsBothWays) {
    EXPECT_EQ(toUtf8(GetParam().utf16), GetParam().utf8);
    EXPECT_EQ(toUtf16(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(
    WellFormed, MediaText,
    ::testing::Values(TextCase{u"", ""}, TextCase{u"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"},
                      TextCase{u"Intel\u00AE Quick Sync", "Intel\xC2\xAE Quick Sync"},
                      TextCase{u"\u7F16\u7801\u5668", "\xE7\xBC\x96\xE7\xA0\x81\xE5\x99\xA8"},
                      TextCase{u"\U0001F3A5", "\xF0\x9F\x8E\xA5"}));

TEST(MediaText, MalformedInputBecomesTheReplacementCharacter) {
    EXPECT_EQ(toUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(toUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
    EXPECT_EQ(toUtf16("a\xC0\xAF"
                      "b"),
              (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(toUtf16("\xE7\xBC"), (std::u16string{0xFFFD}));
    EXPECT_EQ(toUtf16("\xED\xA0\x80"), (std::u16string{0xFFFD}));
}

}  // namespace
}  // namespace agent::platform
