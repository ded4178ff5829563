// The tool's command-line words: options of the form --name VALUE, --name=VALUE or --switch,
// and the values they take. Every parser names the option and the value it could not use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tool/sps_picture_size.h"

namespace agent::tool {

struct OptionSpec {
    std::string name;  // without the dashes
    bool takesValue = true;
};

struct ParsedArguments {
    std::map<std::string, std::string> values;                  // the last value of each option given
    std::map<std::string, std::vector<std::string>> allValues;  // every value, in order
    std::set<std::string> switches;
    std::vector<std::string> positional;

    bool has(const std::string& name) const { return values.count(name) != 0 || switches.count(name) != 0; }
};

bool parseArguments(std::span<const std::string> arguments, std::span<const OptionSpec> specs,
                    ParsedArguments& parsed, std::string& error);

// Decimal, or hexadecimal after 0x.
std::optional<std::uint64_t> parseUnsigned(const std::string& text);
std::optional<double> parseSeconds(const std::string& text);
// "WIDTHxHEIGHT", both from 1 to 16384.
std::optional<PictureSize> parseSize(const std::string& text);

// StreamConfig option bits from names separated by commas: DrawCursor, PreferHardwareEncoder,
// AllowGdiFallback, UseGpuPipeline, compared without regard to case.
std::optional<std::uint32_t> parseOptionBits(const std::string& text);
// The names of the bits set, separated by commas; "none" for 0.
std::string optionBitNames(std::uint32_t bits);

// "fit" 0, "stretch" 1, "center" (or "centre") 2, or a number.
std::optional<std::uint32_t> parseScaleMode(const std::string& text);

}  // namespace agent::tool
