#include "tool/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "protocol/stream_config.h"

namespace agent::tool {

namespace {

const OptionSpec* findSpec(std::span<const OptionSpec> specs, const std::string& name) {
    for (const OptionSpec& spec : specs)
        if (spec.name == name) return &spec;
    return nullptr;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

constexpr std::array<std::pair<const char*, std::uint32_t>, 4> kOptionBits{{
    {"DrawCursor", StreamFlags::DrawCursor},
    {"PreferHardwareEncoder", StreamFlags::PreferHardwareEncoder},
    {"AllowGdiFallback", StreamFlags::AllowGdiFallback},
    {"UseGpuPipeline", StreamFlags::UseGpuPipeline},
}};

}  // namespace

bool parseArguments(std::span<const std::string> arguments, std::span<const OptionSpec> specs,
                    ParsedArguments& parsed, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            parsed.positional.push_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* spec = findSpec(specs, name);
        if (spec == nullptr) {
            error = "unknown option --" + name;
            return false;
        }
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                error = "--" + name + " takes no value";
                return false;
            }
            parsed.switches.insert(name);
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = "--" + name + " needs a value";
            return false;
        }
        parsed.values[name] = value;
        parsed.allValues[name].push_back(value);
    }
    return true;
}

std::optional<std::uint64_t> parseUnsigned(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    std::uint64_t value = 0;
    const auto [end, problem] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (first == last || problem != std::errc() || end != last) return std::nullopt;
    return value;
}

std::optional<double> parseSeconds(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    double value = 0;
    const auto [end, problem] = std::from_chars(first, last, value);
    if (first == last || problem != std::errc() || end != last || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<PictureSize> parseSize(const std::string& text) {
    const std::size_t x = lower(text).find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto width = parseUnsigned(text.substr(0, x));
    const auto height = parseUnsigned(text.substr(x + 1));
    if (!width || !height || *width == 0 || *height == 0 || *width > 16384 || *height > 16384)
        return std::nullopt;
    return PictureSize{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

std::optional<std::uint32_t> parseOptionBits(const std::string& text) {
    std::uint32_t bits = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string name = lower(trimmed(text.substr(start, comma - start)));
        start = comma + 1;
        if (name.empty() || name == "none") continue;
        const auto known = std::find_if(kOptionBits.begin(), kOptionBits.end(),
                                        [&](const auto& entry) { return lower(entry.first) == name; });
        if (known == kOptionBits.end()) return std::nullopt;
        bits |= known->second;
    }
    return bits;
}

std::string optionBitNames(std::uint32_t bits) {
    std::string names;
    for (const auto& [name, bit] : kOptionBits) {
        if ((bits & bit) == 0) continue;
        if (!names.empty()) names += ',';
        names += name;
    }
    return names.empty() ? "none" : names;
}

std::optional<std::uint32_t> parseScaleMode(const std::string& text) {
    const std::string word = lower(text);
    if (word == "fit") return 0;
    if (word == "stretch") return 1;
    if (word == "center" || word == "centre") return 2;
    const auto number = parseUnsigned(text);
    if (!number || *number > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

}  // namespace agent::tool
