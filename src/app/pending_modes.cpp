#include "app/pending_modes.h"

#include "protocol/message_writer.h"

namespace agent {

namespace {

constexpr int kNotBuilt = 1;

}  // namespace

int runSelfTest(platform::Platform&, std::ostream&, std::ostream& err) {
    err << "SELFTEST FAIL self-test mode not built yet\n" << std::flush;
    return kNotBuilt;
}

int runBenchmark(platform::Platform&, std::ostream&, std::ostream& err) {
    err << "BENCH FAIL benchmark mode not built yet\n" << std::flush;
    return kNotBuilt;
}

}  // namespace agent
