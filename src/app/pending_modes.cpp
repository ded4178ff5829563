#include "app/pending_modes.h"

#include "protocol/message_writer.h"

namespace agent {

namespace {

constexpr int kNotBuilt = 1;

}  // namespace

int runRender(platform::Platform&, std::istream&, std::ostream& out) {
    writeStatus(out, 0, "render mode not built yet");
    return kNotBuilt;
}

int runSelfTest(platform::Platform&, std::ostream&, std::ostream& err) {
    err << "SELFTEST FAIL self-test mode not built yet\n" << std::flush;
    return kNotBuilt;
}

int runBenchmark(platform::Platform&, std::ostream&, std::ostream& err) {
    err << "BENCH FAIL benchmark mode not built yet\n" << std::flush;
    return kNotBuilt;
}

}  // namespace agent
