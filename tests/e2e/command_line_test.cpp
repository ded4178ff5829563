// The tool's command line: option values, option names, and the exit code 2 with a word for a
// command line it cannot use.
#include <gtest/gtest.h>

#include <sstream>

#include "protocol/stream_config.h"
#include "tool/command_line.h"
#include "tool/tool_main.h"

namespace agent::tool {
namespace {

TEST(OptionBits, NamesInAnyCaseAndOrderMakeTheBits) {
    EXPECT_EQ(parseOptionBits("DrawCursor,AllowGdiFallback"),
              StreamFlags::DrawCursor | StreamFlags::AllowGdiFallback);
    EXPECT_EQ(parseOptionBits(" usegpupipeline , PREFERHARDWAREENCODER"),
              StreamFlags::UseGpuPipeline | StreamFlags::PreferHardwareEncoder);
    EXPECT_EQ(parseOptionBits("none"), 0u);
    EXPECT_EQ(parseOptionBits(""), 0u);
    EXPECT_EQ(parseOptionBits("DrawCursor,Sparkles"), std::nullopt);
    EXPECT_EQ(optionBitNames(StreamFlags::AllowGdiFallback | StreamFlags::DrawCursor),
              "DrawCursor,AllowGdiFallback");
    EXPECT_EQ(optionBitNames(0), "none");
}

TEST(OptionValues, NumbersSizesAndScaleModes) {
    EXPECT_EQ(parseUnsigned("0x2a00001"), 0x2a00001u);
    EXPECT_EQ(parseUnsigned("44040193"), 44040193u);
    EXPECT_EQ(parseUnsigned("12abc"), std::nullopt);
    EXPECT_EQ(parseUnsigned("-1"), std::nullopt);
    EXPECT_EQ(parseSize("1366x768"), (PictureSize{1366, 768}));
    EXPECT_EQ(parseSize("0x768"), std::nullopt);
    EXPECT_EQ(parseSize("1366"), std::nullopt);
    EXPECT_EQ(parseScaleMode("fit"), 0u);
    EXPECT_EQ(parseScaleMode("Stretch"), 1u);
    EXPECT_EQ(parseScaleMode("centre"), 2u);
    EXPECT_EQ(parseScaleMode("sideways"), std::nullopt);
    EXPECT_EQ(parseSeconds("2.5"), 2.5);
    EXPECT_EQ(parseSeconds("-1"), std::nullopt);
}

TEST(ParseArguments, ValuesSwitchesAndPositionals) {
    const std::vector<OptionSpec> specs{{"fps"}, {"help", false}};
    const std::vector<std::string> args{"file.h264", "--fps", "25", "--help", "--fps=30"};
    ParsedArguments parsed;
    std::string error;
    ASSERT_TRUE(parseArguments(args, specs, parsed, error)) << error;
    EXPECT_EQ(parsed.values.at("fps"), "30");
    EXPECT_EQ(parsed.allValues.at("fps"), (std::vector<std::string>{"25", "30"}));
    EXPECT_TRUE(parsed.has("help"));
    EXPECT_EQ(parsed.positional, std::vector<std::string>{"file.h264"});
}

struct UsageCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.name;
}

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, EndWithExitCodeTwoAndSayWhy) {
    std::ostringstream out, err;
    EXPECT_EQ(runTool(GetParam().arguments, "/no/agent", out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().substr(0, err.str().find('\n')), "media-agent-tool: " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrors,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "no command given"},
        UsageCase{"UnknownCommand", {"dance"}, "unknown command \"dance\""},
        UsageCase{"UnknownOption", {"record", "--colour", "red"}, "unknown option --colour"},
        UsageCase{"MissingValue", {"record", "--fps"}, "--fps needs a value"},
        UsageCase{
            "OutOfRange", {"record", "--fps", "200"}, "--fps takes a number from 5 to 120, not \"200\""},
        UsageCase{"BadOptionName",
                  {"record", "--options", "DrawCursor,Glitter"},
                  "--options takes option names separated by commas, not \"DrawCursor,Glitter\""},
        UsageCase{"PlayWithoutFile", {"play"}, "play takes one .h264 file"},
        UsageCase{"BadWindow",
                  {"play", "a.h264", "--window", "main"},
                  "--window takes a window id (decimal or 0x hex), not \"main\""},
        UsageCase{"SwitchWithValue", {"check", "--help=yes"}, "--help takes no value"}),
    [](const auto& info) { return info.param.name; });

TEST(Help, PrintsTheUsageWithTheAgentPath) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"play", "--help"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(runTool(arguments, "/opt/media-agent", out, err), 0);
        EXPECT_EQ(out.str(), usageText("/opt/media-agent"));
        EXPECT_NE(out.str().find("(/opt/media-agent)"), std::string::npos);
        EXPECT_EQ(err.str(), "");
    }
}

}  // namespace
}  // namespace agent::tool
