// A fuzz target's own assertion: a broken promise of the code under test ends the run with a
// crash that libFuzzer records, with the promise named on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace agent::fuzz {

inline void require(bool kept, const char* promise) {
    if (kept) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

}  // namespace agent::fuzz
