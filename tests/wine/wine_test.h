// The fixture of every test that runs a Windows build under Wine: each such test runs once for
// each architecture, named after it, and fails at once when the build or the Wine set-up is
// missing instead of testing something else.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "support/test_messages.h"
#include "wine/windows_build.h"
#include "wine/wine_agent.h"

namespace agent::test {

// Param is a WindowsBuild, or a tuple whose first element is one (a build and a case).
template <typename Param>
class WineTest : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        const std::string problem = wineSetupProblem(build());
        ASSERT_TRUE(problem.empty()) << problem << "; run these tests through scripts/wine-test.sh";
    }

    const WindowsBuild& build() const {
        if constexpr (std::is_same_v<Param, WindowsBuild>)
            return this->GetParam();
        else
            return std::get<0>(this->GetParam());
    }
};

// Generous: the first start of a program of one architecture in a fresh prefix takes seconds,
// and the machines that run the tests are shared.
inline constexpr std::chrono::seconds kTimeout{60};

// The exact Hello that streaming and render mode send first.
inline const Bytes kHello = {0x4B, 0x56, 0x52, 0x41, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

inline void expectExitCode(WineAgent& agent, int code) {
    const auto status = agent.waitForExit(kTimeout);
    ASSERT_TRUE(status) << "the agent did not end";
    EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, code);
}

// A float field of a record at its offset.
inline float floatAt(const Bytes& bytes, std::size_t offset) {
    const std::uint32_t bits = u32At(bytes, offset);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A received message in a failure report; a Status with its text.
inline std::string describe(const ReceivedMessage& received) {
    std::string text = "type " + std::to_string(received.type) + " value " + std::to_string(received.value);
    if (received.type == static_cast<std::uint16_t>(MessageType::Status))
        text += " \"" + received.text() + "\"";
    return text;
}

inline std::string architectureName(const ::testing::TestParamInfo<WindowsBuild>& info) {
    return info.param.name;
}

template <typename Case>
std::string architectureAndCaseName(const ::testing::TestParamInfo<std::tuple<WindowsBuild, Case>>& info) {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

}  // namespace agent::test
