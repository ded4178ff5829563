#include "tool/diag_exit_codes.h"

#include <span>

#include "diag/diag_exit_codes.h"

namespace agent::tool {

namespace {

std::string meaning(std::span<const ExitCodeMeaning> table, const client::ExitStatus& status) {
    if (!status.exited) return "the agent crashed (" + client::describe(status) + ")";
    return std::string(exitCodeMeaning(table, status.code).value_or("not an exit code that this mode gives"));
}

}  // namespace

std::string selfTestMeaning(const client::ExitStatus& status) {
    return meaning(kSelfTestExitCodes, status);
}

std::string benchmarkMeaning(const client::ExitStatus& status) {
    return meaning(kBenchmarkExitCodes, status);
}

}  // namespace agent::tool
