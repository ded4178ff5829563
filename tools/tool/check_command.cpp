#include "tool/check_command.h"

#include "client/printable_text.h"
#include "client/program_run.h"
#include "tool/diag_exit_codes.h"
#include "tool/interrupt_signal.h"

namespace agent::tool {

namespace {

using namespace std::chrono_literals;

// Each mode bounds its own waits (a few seconds of capture tries); this only catches a hang.
constexpr auto kModeTimeout = 120s;
// The agent's lines are its own and short; this only keeps a broken one from flooding.
constexpr std::size_t kLineLimit = 1000;

void printLines(const std::string& text, std::ostream& out) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out << "  " << client::printableText(line, kLineLimit) << "\n";
        start = end + 1;
    }
}

bool runMode(const std::string& agentPath, const std::string& option, const char* name,
             std::string (*meaning)(const client::ExitStatus&), std::ostream& out) {
    out << name << " (" << agentPath << " " << option << "):\n";
    const client::ProgramResult run =
        client::runProgram({agentPath, option}, kModeTimeout, {}, {}, interrupted);
    if (run.outcome == client::ProgramOutcome::NotStarted) {
        out << "  the agent could not be started: " << run.startError << "\n";
        return false;
    }
    printLines(run.output, out);
    printLines(run.errors, out);
    if (run.outcome == client::ProgramOutcome::Unended) {
        out << "  it did not finish within " << kModeTimeout.count() << " s and could not be ended\n"
            << std::flush;
        return false;
    }
    if (run.timedOut) out << "  it did not finish within " << kModeTimeout.count() << " s and was ended\n";
    if (run.givenUp) {
        out << "  interrupted: it was ended\n" << std::flush;
        return false;
    }
    out << "  " << client::describe(*run.exit) << ": " << meaning(*run.exit) << "\n" << std::flush;
    return run.succeeded();
}

}  // namespace

int runCheck(const std::string& agentPath, std::ostream& out) {
    const bool selfTest = runMode(agentPath, "--self-test", "self-test", selfTestMeaning, out);
    if (!interrupted()) runMode(agentPath, "--benchmark", "benchmark", benchmarkMeaning, out);
    return selfTest && !interrupted() ? 0 : 1;
}

}  // namespace agent::tool
