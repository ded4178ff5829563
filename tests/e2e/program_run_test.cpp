#include "client/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace agent::client {
namespace {

using namespace std::chrono_literals;

TEST(ProgramRun, AProgramThatCannotStartSaysWhyAndHasNoExit) {
    const ProgramResult run = runProgram({"/nonexistent/media-agent-no-such-program"}, 10s);
    EXPECT_EQ(run.outcome, ProgramOutcome::NotStarted);
    EXPECT_FALSE(run.startError.empty());
    EXPECT_FALSE(run.exit);
    EXPECT_FALSE(run.succeeded());
}

TEST(ProgramRun, AProgramThatEndsGivesItsExitAndOutputs) {
    const std::string input = "given";
    const ProgramResult run =
        runProgram({"sh", "-c", "cat; echo said >&2; exit 3"}, 30s, {},
                   std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    EXPECT_EQ(run.outcome, ProgramOutcome::Ended);
    ASSERT_TRUE(run.exit);
    EXPECT_EQ(*run.exit, (ExitStatus{true, 3, 0}));
    EXPECT_EQ(run.output, "given");
    EXPECT_EQ(run.errors, "said\n");
    EXPECT_FALSE(run.timedOut);
}

}  // namespace
}  // namespace agent::client
