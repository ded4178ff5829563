#include "tool/diag_exit_codes.h"

#include <map>

namespace agent::tool {

namespace {

const std::map<int, std::string> kSelfTest{
    {0, "the media path works: a desktop frame was captured, encoded to H.264 and decoded again"},
    {10, "COM or Media Foundation could not be started"},
    {11, "no capture source could be opened: neither desktop duplication nor GDI capture (no display?)"},
    {12, "no desktop frame arrived in 90 capture tries"},
    {13, "no H.264 encoder could be opened"},
    {14, "the encoder failed on the captured frame"},
    {15, "the encoder gave no access unit in 6 tries"},
    {16, "the H.264 decoder could not be opened"},
    {17, "the decoder gave no picture in 3 tries"},
};

const std::map<int, std::string> kBenchmark{
    {0, "the all-GPU pipeline ran and encoded more than 30 frames"},
    {30, "COM or Media Foundation could not be started"},
    {31, "desktop duplication could not be opened"},
    {32, "desktop duplication gave no first frame in 90 tries"},
    {33, "the GPU converter could not be set up"},
    {34,
     "no hardware H.264 encoder that takes GPU surfaces: the usual answer of a machine without one, "
     "where streaming uses the CPU pipeline"},
    {35, "capturing failed during the measurement"},
    {36, "GPU conversion failed during the measurement"},
    {37, "the measurement ran but encoded 30 frames or fewer"},
};

std::string meaning(const std::map<int, std::string>& table, const client::ExitStatus& status) {
    if (!status.exited) return "the agent crashed (" + client::describe(status) + ")";
    const auto found = table.find(status.code);
    if (found != table.end()) return found->second;
    return "not an exit code that this mode gives";
}

}  // namespace

std::string selfTestMeaning(const client::ExitStatus& status) {
    return meaning(kSelfTest, status);
}

std::string benchmarkMeaning(const client::ExitStatus& status) {
    return meaning(kBenchmark, status);
}

}  // namespace agent::tool
