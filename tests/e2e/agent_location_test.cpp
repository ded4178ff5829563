// Which agent the tool runs without --agent: the one beside its own program file first, then
// the one of its build, then whatever the PATH finds; and the system's name for the running
// program, which that lookup starts from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/child_process.h"
#include "tool/agent_location.h"

namespace agent::tool {
namespace {

namespace fs = std::filesystem;

class AgentLocation : public testing::Test {
  protected:
    void SetUp() override {
        root_ =
            fs::temp_directory_path() /
            ("agent_location_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "build");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void touch(const fs::path& file) { std::ofstream(file) << "program"; }

    fs::path root_;
};

TEST_F(AgentLocation, PrefersTheAgentBesideTheToolThenTheBuiltOneThenThePath) {
    const fs::path tool = root_ / "bin" / "media-agent-tool";
    const fs::path beside = root_ / "bin" / kAgentFileName;
    const fs::path built = root_ / "build" / kAgentFileName;
    struct Case {
        const char* name;
        bool besideExists;
        bool builtExists;
        std::string expected;
    };
    const Case cases[] = {
        {"both", true, true, beside.string()},
        {"beside only", true, false, beside.string()},
        {"built only", false, true, built.string()},
        {"neither", false, false, kAgentFileName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(beside);
        fs::remove(built);
        if (c.besideExists) touch(beside);
        if (c.builtExists) touch(built);
        EXPECT_EQ(defaultAgentPath(tool, built.string()), c.expected);
    }
}

TEST_F(AgentLocation, ADirectoryOfTheAgentsNameIsNoAgent) {
    fs::create_directories(root_ / "bin" / kAgentFileName);
    EXPECT_EQ(defaultAgentPath(root_ / "bin" / "media-agent-tool", ""), kAgentFileName);
}

TEST_F(AgentLocation, AToolNamedWithoutDirectoryLooksOnlyAtTheBuildAndThePath) {
    const fs::path built = root_ / "build" / kAgentFileName;
    touch(built);
    EXPECT_EQ(defaultAgentPath("media-agent-tool", built.string()), built.string());
}

TEST(CurrentProgramFile, NamesThisTestProgramWithItsFullPath) {
    const fs::path program = client::currentProgramFile();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.is_absolute()) << program;
    EXPECT_EQ(program.stem(), "tool_parts_tests");
    EXPECT_TRUE(fs::is_regular_file(program)) << program;
}

}  // namespace
}  // namespace agent::tool
