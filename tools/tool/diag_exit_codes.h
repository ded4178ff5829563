// What each exit code of the agent's self-test and benchmark modes means, in plain words.
#pragma once

#include <string>

#include "client/child_process.h"

namespace agent::tool {

std::string selfTestMeaning(const client::ExitStatus& status);
std::string benchmarkMeaning(const client::ExitStatus& status);

}  // namespace agent::tool
