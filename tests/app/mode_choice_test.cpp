#include "app/run_agent.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

struct ModeCase {
    std::vector<std::wstring> arguments;
    Mode expected;
};

class ChooseMode : public testing::TestWithParam<ModeCase> {};

TEST_P(ChooseMode, PicksOneModeByPrecedence) {
    EXPECT_EQ(chooseMode(GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChooseMode,
    testing::Values(ModeCase{{}, Mode::Streaming}, ModeCase{{L"--render"}, Mode::Render},
                    ModeCase{{L"--RENDER"}, Mode::Render}, ModeCase{{L"--Self-TeSt"}, Mode::SelfTest},
                    ModeCase{{L"--benchmark"}, Mode::Benchmark},
                    ModeCase{{L"--render", L"--self-test"}, Mode::SelfTest},
                    ModeCase{{L"--self-test", L"--render"}, Mode::SelfTest},
                    ModeCase{{L"--render", L"--benchmark"}, Mode::Benchmark},
                    ModeCase{{L"--benchmark", L"--self-test"}, Mode::SelfTest},
                    ModeCase{{L"--render", L"--render"}, Mode::Render},
                    // Not the exact option: ignored, and with nothing recognised it is streaming.
                    ModeCase{{L"--render=1"}, Mode::Streaming}, ModeCase{{L"-render"}, Mode::Streaming},
                    ModeCase{{L"render"}, Mode::Streaming}, ModeCase{{L"--render "}, Mode::Streaming},
                    ModeCase{{L"--rende"}, Mode::Streaming}, ModeCase{{L""}, Mode::Streaming},
                    ModeCase{{L"--unknown", L"--render", L"x"}, Mode::Render},
                    // Only ASCII letters fold: KELVIN SIGN lowers to 'k' elsewhere, not here.
                    ModeCase{{L"--benchmar\u212A"}, Mode::Streaming},
                    ModeCase{{L"--self-t\u00C9st"}, Mode::Streaming}));

}  // namespace
}  // namespace agent
