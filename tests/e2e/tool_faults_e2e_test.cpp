// media-agent-tool against what goes wrong around it: files it cannot write, inputs that are no
// stream, windows that are not there, and agents that stop reading, send floods of text or skip
// frames; and interrupts at every wait, including a SIGKILL that must not leave the agent behind.
// Each case drives the real tool, with the real agent or a fake one, on a private X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/private_x_test.h"
#include "e2e/running_program.h"

namespace agent::e2e {
namespace {

using namespace std::chrono_literals;

// A file of `units` access units that the splitter cuts apart but no decoder reads: each an IDR
// slice header with `size` bytes after it, none of them a start code.
std::string writeOpaqueStream(const ScratchDirectory& scratch, int units, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < units; ++i) {
        bytes.insert(bytes.end(), {0, 0, 0, 1, 0x65, 0x88});
        bytes.insert(bytes.end(), size, 0xAA);
    }
    const std::string path = scratch.file("opaque.h264");
    writeFile(path, bytes);
    return path;
}

struct FaultCase {
    std::string name;
    // The tool's arguments after its path; "{dir}" is the test's scratch directory, "{agent}"
    // the agent that the case runs (the real one, or the fake when `fakeScript` is set).
    std::vector<std::string> arguments;
    std::string fakeScript;
    // Once standard error holds `signalWhen` (empty: after a short pause), `signal` is sent; no
    // signal when it is 0.
    int signal = 0;
    std::string signalWhen;
    std::vector<std::string> printedHold;  // texts that the tool's output streams must hold
    std::string printedLack;               // a text that they must not hold
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

std::string substituted(std::string text, const std::string& dir, const std::string& agent) {
    for (const auto& [key, value] :
         {std::pair{std::string("{dir}"), dir}, std::pair{std::string("{agent}"), agent}})
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

class ToolFaults : public PrivateXTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ToolFaults, ExitsWithOneAndNamesTheCause) {
    const FaultCase& c = GetParam();
    startPainting();
    ScratchDirectory scratch;
    const std::string dir = scratch.file("");
    writeOpaqueStream(scratch, 40, 32768);
    std::filesystem::create_directory(scratch.file("a-directory"));
    const std::string agent = c.fakeScript.empty() ? agentPath() : fakeAgentPath();
    std::vector<std::string> argv{toolPath()};
    for (const std::string& argument : c.arguments) argv.push_back(substituted(argument, dir, agent));
    auto environment = onDisplay(display());
    if (!c.fakeScript.empty()) environment.push_back({"FAKE_AGENT_SCRIPT", c.fakeScript});

    RunningProgram tool(argv, environment);
    ASSERT_TRUE(tool.started());
    if (c.signal != 0) {
        if (c.signalWhen.empty())
            std::this_thread::sleep_for(1s);
        else
            ASSERT_TRUE(tool.waitFor(
                [&](const std::string&, const std::string& err) {
                    return err.find(c.signalWhen) != std::string::npos;
                },
                60s))
                << tool.errors();
        ASSERT_EQ(::kill(static_cast<pid_t>(tool.id()), c.signal), 0);
    }
    const auto status = tool.finish(60s);
    ASSERT_TRUE(status) << "the tool did not end; " << tool.errors();
    EXPECT_EQ(client::describe(*status), "exit code 1") << tool.output() << tool.errors();
    const std::string printed = tool.output() + tool.errors();
    for (const std::string& text : c.printedHold) {
        EXPECT_NE(printed.find(substituted(text, dir, agent)), std::string::npos)
            << "no \"" << text << "\" in:\n"
            << printed;
    }
    if (!c.printedLack.empty()) {
        EXPECT_EQ(printed.find(c.printedLack), std::string::npos) << printed;
    }
}

const std::string kOpaque = "{dir}opaque.h264";
// A window id that the private server never hands out: its client bits are all set.
const std::string kNoWindow = "0x1fffff";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolFaults,
    ::testing::Values(
        FaultCase{"PictureIntoADirectory",
                  {"record", "--agent", "{agent}", "--duration", "1", "--png", "{dir}a-directory"},
                  "",
                  0,
                  "",
                  {"cannot write {dir}a-directory: Is a directory"},
                  ""},
        FaultCase{"PictureIntoAMissingDirectory",
                  {"record", "--agent", "{agent}", "--duration", "1", "--png", "{dir}missing/desk.png"},
                  "",
                  0,
                  "",
                  {"cannot write {dir}missing/desk.png: No such file or directory"},
                  ""},
        FaultCase{"PictureOntoAFullDisk",
                  {"record", "--agent", "{agent}", "--duration", "1", "--max-width", "320", "--output",
                   "{dir}desk.h264", "--png", "/dev/full"},
                  "",
                  0,
                  "",
                  {"no picture: cannot write /dev/full: No space left on device"},
                  "decode"},
        FaultCase{"StreamOntoAFullDisk",
                  {"record", "--agent", "{agent}", "--duration", "5", "--max-width", "320", "--output",
                   "/dev/full"},
                  "",
                  0,
                  "",
                  {"writing /dev/full failed after 0 bytes: No space left on device"},
                  ""},
        FaultCase{"FrameNumbersWithAGap",
                  {"record", "--agent", "{agent}", "--duration", "1", "--output", "{dir}gap.h264"},
                  "frame-gap",
                  0,
                  "",
                  {"the agent's frame numbers did not follow each other"},
                  ""},
        FaultCase{"PlayIntoAWindowThatIsNotThere",
                  {"play", kOpaque, "--agent", "{agent}", "--size", "160x120", "--window", kNoWindow},
                  "",
                  0,
                  "",
                  {"there is no window 2097151 on the X display"},
                  ""},
        FaultCase{"PlayAnEndlessInputWithoutAStartCode",
                  {"play", "/dev/zero", "--agent", "{agent}", "--size", "160x120"},
                  "",
                  0,
                  "",
                  {"/dev/zero holds no H.264 start code in its first"},
                  ""},
        FaultCase{"PlayToAnAgentThatStopsReading",
                  {"play", kOpaque, "--agent", "{agent}", "--size", "160x120", "--fps", "240", "--hold", "0"},
                  "deaf",
                  0,
                  "",
                  {"media-agent took none of its input for 5000 ms", "did not end after Stop"},
                  ""},
        FaultCase{"SigtermWhilePlayWaitsForAnAgentThatStopsReading",
                  {"play", kOpaque, "--agent", "{agent}", "--size", "160x120", "--fps", "240", "--hold", "0"},
                  "deaf",
                  SIGTERM,
                  "",
                  {"did not end after Stop"},
                  "took none of its input"},
        FaultCase{"SigintWhileWaitingForHello",
                  {"record", "--agent", "{agent}", "--output", "{dir}silent.h264"},
                  "silent",
                  SIGINT,
                  "",
                  {"gave up waiting for media-agent's Hello"},
                  "sent no Hello"},
        FaultCase{"SigintWhileCheckWaitsForTheSelfTest",
                  {"check", "--agent", "{agent}"},
                  "deaf",
                  SIGINT,
                  "",
                  {"self-test (", "interrupted: it was ended"},
                  "benchmark ("}),
    [](const auto& info) { return info.param.name; });

class ToolAgainstItsAgent : public PrivateXTest {};

TEST_F(ToolAgainstItsAgent, AHugeStatusIsPrintedCutAndEscaped) {
    ScratchDirectory scratch;
    auto environment = onDisplay(display());
    environment.push_back({"FAKE_AGENT_SCRIPT", "huge-status"});
    RunningProgram tool({toolPath(), "record", "--agent", fakeAgentPath(), "--duration", "3", "--output",
                         scratch.file("status.h264")},
                        environment);
    ASSERT_TRUE(tool.started());
    const auto status = tool.finish(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(client::describe(*status), "exit code 1");
    const std::string errors = tool.errors();
    // A few status lines and the error lines, each cut to a line's length.
    EXPECT_LT(errors.size(), 16384u);
    for (const char raw : {'\x1b', '\r', '\a'}) EXPECT_EQ(errors.find(raw), std::string::npos) << int(raw);
    EXPECT_EQ(errors.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(errors.find("the agent sent no frames; its status: \\x1b[2J\\x0d\\x07\\xc2\\x9bAAAA"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("... (67108864 bytes)"), std::string::npos) << errors;
}

// The agent's process id: the one child of the tool, found in /proc.
std::optional<pid_t> childOf(pid_t parent) {
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ignored)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        if (children >> child) return child;
    }
    return std::nullopt;
}

// Gone, or a zombie that nobody reaps yet: it runs no more.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// An agent that reads its input notices the tool's end by itself; one that stopped reading (as
// an agent stuck in a call would) is ended by the system only.
TEST_F(ToolAgainstItsAgent, ASigkilledToolTakesItsAgentWithIt) {
    ScratchDirectory scratch;
    auto environment = onDisplay(display());
    environment.push_back({"FAKE_AGENT_SCRIPT", "deaf"});
    RunningProgram tool(
        {toolPath(), "record", "--agent", fakeAgentPath(), "--output", scratch.file("killed.h264")},
        environment);
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.waitFor(
        [](const std::string&, const std::string& err) { return err.find("rec ") != std::string::npos; },
        60s))
        << tool.errors();
    const auto agent = childOf(static_cast<pid_t>(tool.id()));
    ASSERT_TRUE(agent);
    ASSERT_FALSE(ended(*agent));
    ASSERT_EQ(::kill(static_cast<pid_t>(tool.id()), SIGKILL), 0);
    ASSERT_TRUE(tool.finish(30s));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ended(*agent) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ended(*agent)) << "the agent " << *agent << " outlived the tool";
}

}  // namespace
}  // namespace agent::e2e
