// The driver's own cutting of an H.264 stream into access units, on small hand-made streams.
#include "wine/access_unit_split.h"

#include <gtest/gtest.h>

#include <string>

namespace agent::test {
namespace {

struct SplitCase {
    std::string name;
    std::vector<Bytes> parts;  // the stream is these parts back to back
    std::vector<Bytes> units;  // what the split gives
};

const Bytes kDelimiter4 = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
const Bytes kDelimiter3 = {0x00, 0x00, 0x01, 0x09, 0x10};
const Bytes kKeyPicture = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x1E, 0x00, 0x00, 0x01, 0x68,
                           0xCE, 0x00, 0x00, 0x01, 0x65, 0x88, 0x09, 0x00, 0x00, 0x03, 0x01};
const Bytes kPicture = {0x00, 0x00, 0x01, 0x41, 0x9A, 0x09, 0x00, 0x09};
const Bytes kSei = {0x00, 0x00, 0x00, 0x01, 0x06, 0x05, 0x01, 0x09};

Bytes join(const std::vector<Bytes>& parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

class AccessUnitSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AccessUnitSplit, CutsAtEachDelimiter) {
    EXPECT_EQ(splitAtAccessUnitDelimiters(join(GetParam().parts)), GetParam().units);
}

// 0x09 bytes inside pictures, and a start code followed by another NAL type, are no delimiters.
INSTANTIATE_TEST_SUITE_P(
    Streams, AccessUnitSplit,
    ::testing::Values(SplitCase{"ThreeUnits",
                                {kDelimiter4, kKeyPicture, kDelimiter4, kPicture, kDelimiter3, kPicture},
                                {join({kDelimiter4, kKeyPicture}), join({kDelimiter4, kPicture}),
                                 join({kDelimiter3, kPicture})}},
                      SplitCase{"BytesBeforeTheFirstDelimiterJoinTheFirstUnit",
                                {kSei, kDelimiter4, kKeyPicture, kDelimiter4, kPicture},
                                {join({kSei, kDelimiter4, kKeyPicture}), join({kDelimiter4, kPicture})}},
                      SplitCase{
                          "NoDelimiterIsOneUnit", {kKeyPicture, kPicture}, {join({kKeyPicture, kPicture})}},
                      SplitCase{"DelimiterAtTheVeryEnd",
                                {kDelimiter4, kPicture, kDelimiter4},
                                {join({kDelimiter4, kPicture}), kDelimiter4}},
                      SplitCase{"EmptyStream", {}, {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace agent::test
