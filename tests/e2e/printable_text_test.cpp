// What the tool prints of a text that the agent chose: control characters escaped, UTF-8 kept,
// and a length that a line can hold.
#include "client/printable_text.h"

#include <gtest/gtest.h>

namespace agent::client {
namespace {

struct TextCase {
    std::string name;
    std::string text;
    std::string printed;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class PrintableText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrintableText, EscapesWhatDrivesATerminal) {
    EXPECT_EQ(printableText(GetParam().text), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableText,
    ::testing::Values(TextCase{"PlainStaysAsItIs", "encoder busy: 3 frames", "encoder busy: 3 frames"},
                      TextCase{"C0Controls", "a\x1b[2Jb\rc\nd\te\af", "a\\x1b[2Jb\\x0dc\\x0ad\\x09e\\x07f"},
                      TextCase{"Delete", "x\x7fy", "x\\x7fy"},
                      TextCase{"C1ControlsInUtf8",
                               "\xc2\x9b"
                               "31m",
                               "\\xc2\\x9b31m"},
                      TextCase{"Utf8Stays", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82",
                               "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"},
                      TextCase{"InvalidBytes", "a\xff\xc3", "a\\xff\\xc3"},
                      TextCase{"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
                      TextCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"}),
    [](const auto& info) { return info.param.name; });

TEST(PrintableTextLimit, CutsALongTextAtACharacterAndSaysHowLongItWas) {
    EXPECT_EQ(printableText(std::string(10, 'A'), 10), "AAAAAAAAAA");
    EXPECT_EQ(printableText(std::string(11, 'A'), 10), "AAAAAAAAAA... (11 bytes)");
    // An escape is never cut in two.
    EXPECT_EQ(printableText("AAAAAAAA\x1b", 10), "AAAAAAAA... (9 bytes)");
    EXPECT_EQ(printableText(std::string(1 << 20, '\a')).size(),
              kPrintableTextLimit + std::string("... (1048576 bytes)").size());
}

}  // namespace
}  // namespace agent::client
