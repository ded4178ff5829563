// The exit codes of the two diagnostic modes and what each tells the person who ran the mode.
// The agent returns them; media-agent-tool's check command explains them with the same table.
// Header only, so that a program may read the table without linking the diagnostic modes.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace agent {

enum class SelfTestExit : int {
    Passed = 0,
    StartupFailed = 10,
    CaptureOpenFailed = 11,
    CaptureFrameFailed = 12,
    EncoderOpenFailed = 13,
    EncodeFailed = 14,
    NoAccessUnit = 15,
    DecoderOpenFailed = 16,
    DecodeFailed = 17,
};

enum class BenchmarkExit : int {
    Passed = 0,
    StartupFailed = 30,
    DxgiOpenFailed = 31,
    FirstFrameFailed = 32,
    ConverterFailed = 33,
    EncoderFailed = 34,
    CaptureLoopFailed = 35,
    ConvertLoopFailed = 36,
    TooFewEncoded = 37,
};

constexpr int exitCode(SelfTestExit code) {
    return static_cast<int>(code);
}
constexpr int exitCode(BenchmarkExit code) {
    return static_cast<int>(code);
}

struct ExitCodeMeaning {
    int code;
    std::string_view meaning;
};

inline constexpr std::array<ExitCodeMeaning, 9> kSelfTestExitCodes{{
    {exitCode(SelfTestExit::Passed),
     "the media path works: a desktop frame was captured, encoded to H.264 and decoded again"},
    {exitCode(SelfTestExit::StartupFailed), "COM or Media Foundation could not be started"},
    {exitCode(SelfTestExit::CaptureOpenFailed),
     "no capture source could be opened: neither desktop duplication nor GDI capture (no display?)"},
    {exitCode(SelfTestExit::CaptureFrameFailed), "no desktop frame arrived in 90 capture tries"},
    {exitCode(SelfTestExit::EncoderOpenFailed), "no H.264 encoder could be opened"},
    {exitCode(SelfTestExit::EncodeFailed), "the encoder failed on the captured frame"},
    {exitCode(SelfTestExit::NoAccessUnit), "the encoder gave no access unit in 6 tries"},
    {exitCode(SelfTestExit::DecoderOpenFailed), "the H.264 decoder could not be opened"},
    {exitCode(SelfTestExit::DecodeFailed), "the decoder gave no picture in 3 tries"},
}};

inline constexpr std::array<ExitCodeMeaning, 9> kBenchmarkExitCodes{{
    {exitCode(BenchmarkExit::Passed), "the all-GPU pipeline ran and encoded more than 30 frames"},
    {exitCode(BenchmarkExit::StartupFailed), "COM or Media Foundation could not be started"},
    {exitCode(BenchmarkExit::DxgiOpenFailed), "desktop duplication could not be opened"},
    {exitCode(BenchmarkExit::FirstFrameFailed), "desktop duplication gave no first frame in 90 tries"},
    {exitCode(BenchmarkExit::ConverterFailed), "the GPU converter could not be set up"},
    {exitCode(BenchmarkExit::EncoderFailed),
     "no hardware H.264 encoder that takes GPU surfaces: the usual answer of a machine without one, "
     "where streaming uses the CPU pipeline"},
    {exitCode(BenchmarkExit::CaptureLoopFailed), "capturing failed during the measurement"},
    {exitCode(BenchmarkExit::ConvertLoopFailed), "GPU conversion failed during the measurement"},
    {exitCode(BenchmarkExit::TooFewEncoded), "the measurement ran but encoded 30 frames or fewer"},
}};

// The meaning of `code` in `table`; nothing when the mode never exits with it.
constexpr std::optional<std::string_view> exitCodeMeaning(std::span<const ExitCodeMeaning> table, int code) {
    for (const ExitCodeMeaning& entry : table)
        if (entry.code == code) return entry.meaning;
    return std::nullopt;
}

}  // namespace agent
