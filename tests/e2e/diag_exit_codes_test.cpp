#include "tool/diag_exit_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "diag/diag_exit_codes.h"

namespace agent::tool {
namespace {

TEST(DiagExitCodes, EachModeGivesEveryCodeOnceWithAMeaning) {
    for (const auto& table : {std::span<const ExitCodeMeaning>(kSelfTestExitCodes),
                              std::span<const ExitCodeMeaning>(kBenchmarkExitCodes)}) {
        std::set<int> codes;
        for (const ExitCodeMeaning& entry : table) {
            EXPECT_TRUE(codes.insert(entry.code).second) << "code " << entry.code << " twice";
            EXPECT_FALSE(entry.meaning.empty()) << "code " << entry.code;
        }
    }
}

TEST(DiagExitCodes, TheToolExplainsAStatusByTheModesTable) {
    struct Case {
        bool selfTest;
        client::ExitStatus status;
        std::string meaning;
    };
    const Case cases[] = {
        {true,
         {true, 0, 0},
         "the media path works: a desktop frame was captured, encoded to H.264 and decoded again"},
        {true, {true, 16, 0}, "the H.264 decoder could not be opened"},
        {false, {true, 37, 0}, "the measurement ran but encoded 30 frames or fewer"},
        {false, {true, 16, 0}, "not an exit code that this mode gives"},
        {true, {false, -1, 9}, "the agent crashed (" + client::describe({false, -1, 9}) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(c.selfTest ? selfTestMeaning(c.status) : benchmarkMeaning(c.status), c.meaning);
    }
}

}  // namespace
}  // namespace agent::tool
