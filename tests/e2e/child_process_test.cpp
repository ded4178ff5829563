// The client library's child-process runner, started either way (EndWithParent::No and Yes):
// the child's streams, exit, signals and process group, the reasons of a failed start, and a
// child that ends with its parent.
#include "client/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_io.h"
#include "support/fd_io.h"

namespace agent::client {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPatience = 30s;  // far longer than any of these children need
constexpr EndWithParent kBothWays[] = {EndWithParent::No, EndWithParent::Yes};

std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const char* nameOf(EndWithParent option) {
    return option == EndWithParent::Yes ? "EndWithParent::Yes" : "EndWithParent::No";
}

TEST(ChildProcess, TheChildGetsItsStreamsAndItsExitCodeComesBack) {
    for (const EndWithParent option : kBothWays) {
        SCOPED_TRACE(nameOf(option));
        const auto child =
            test::startChild({"sh", "-c", "cat; echo said >&2; exit 3"}, {.endWithParent = option});
        const std::string input = "given";
        ASSERT_TRUE(
            child->writeInput(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())));
        child->closeInput();
        EXPECT_EQ(text(test::readOutputToEnd(*child, kPatience)), "given");
        EXPECT_EQ(text(test::readErrorsToEnd(*child, kPatience)), "said\n");
        EXPECT_EQ(child->waitForExit(kPatience), (ExitStatus{true, 3, 0}));
    }
}

// A child that never reads: a write larger than the pipe waits for room only within its bound
// (a time-out, or a give-up asked as it waits), and is refused once the child has gone.
TEST(ChildProcess, AWriteToAChildThatDoesNotReadEndsAtItsBound) {
    const auto child = test::startChild({"sh", "-c", "exec sleep 30"}, {});
    const std::vector<std::uint8_t> bytes(4 << 20, 0x55);
    EXPECT_EQ(child->writeInputWithin(bytes, {.timeout = 200ms, .giveUp = {}}), InputWrite::TimedOut);
    int asked = 0;
    EXPECT_EQ(
        child->writeInputWithin(bytes, {.timeout = std::nullopt, .giveUp = [&] { return ++asked > 3; }}),
        InputWrite::GivenUp);
    EXPECT_GT(asked, 3);
    child->kill();
    ASSERT_TRUE(child->waitForExit(kPatience));
    EXPECT_EQ(child->writeInputWithin(bytes, {.timeout = 200ms, .giveUp = {}}), InputWrite::Refused);
}

// The bits of a signal mask line of /proc/PID/status ("SigBlk:\t0000000000010000").
std::uint64_t signalMask(std::int64_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << field << " for process " << pid;
    return ~0ull;
}

std::uint64_t bit(int signal) {
    return 1ull << (signal - 1);
}

// This thread ignores SIGINT and SIGPIPE and blocks SIGTERM and SIGHUP while the object lives.
class UnfriendlySignals {
  public:
    UnfriendlySignals() {
        ::sigaction(SIGINT, &ignore_, &savedInt_);
        ::sigaction(SIGPIPE, &ignore_, &savedPipe_);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask_);
    }
    ~UnfriendlySignals() {
        ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        ::sigaction(SIGPIPE, &savedPipe_, nullptr);
        ::sigaction(SIGINT, &savedInt_, nullptr);
    }
    UnfriendlySignals(const UnfriendlySignals&) = delete;
    UnfriendlySignals& operator=(const UnfriendlySignals&) = delete;

  private:
    struct sigaction ignore_ = [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        return action;
    }();
    struct sigaction savedInt_ {};
    struct sigaction savedPipe_ {};
    sigset_t savedMask_{};
};

// A child whose program has started (spawn returns after its exec) shows what it started with.
TEST(ChildProcess, TheChildStartsAsFromAShellInAGroupOfItsOwn) {
    for (const EndWithParent option : kBothWays) {
        SCOPED_TRACE(nameOf(option));
        std::unique_ptr<ChildProcess> child;
        {
            const UnfriendlySignals unfriendly;
            child = test::startChild({"cat"}, {.endWithParent = option});
        }
        const auto pid = static_cast<pid_t>(child->id());
        EXPECT_EQ(::getpgid(pid), pid);
        EXPECT_EQ(signalMask(pid, "SigBlk"), 0u);
        EXPECT_EQ(signalMask(pid, "SigIgn") & (bit(SIGINT) | bit(SIGPIPE)), 0u);
        child->closeInput();
        EXPECT_EQ(child->waitForExit(kPatience), (ExitStatus{true, 0, 0}));
    }
}

TEST(ChildProcess, AStartThatFailsSaysWhyTheSameWayEitherWay) {
    const std::filesystem::path unrunnable =
        std::filesystem::temp_directory_path() / "child_process_test_not_a_program";
    std::ofstream(unrunnable) << "not a program";
    std::filesystem::permissions(unrunnable,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const struct {
        std::string program;
        int reason;
    } cases[] = {
        {"/nonexistent/media-agent-no-such-program", ENOENT},
        {"media-agent-no-such-program", ENOENT},  // looked up on the PATH
        {unrunnable.string(), EACCES},
        {"/", EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string expected = "cannot start " + c.program + ": " + std::strerror(c.reason);
        for (const EndWithParent option : kBothWays) {
            SCOPED_TRACE(nameOf(option));
            std::string error;
            EXPECT_EQ(ChildProcess::spawn({c.program}, {.endWithParent = option}, error), nullptr);
            EXPECT_EQ(error, expected);
        }
    }
    std::filesystem::remove(unrunnable);
}

// While the object lives, orphans of this process's children become its own children, so that
// the test reaps a grandchild whose parent died and sees how it ended (init would reap it
// otherwise, out of the test's sight).
class OrphanAdoption {
  public:
    OrphanAdoption() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~OrphanAdoption() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    OrphanAdoption(const OrphanAdoption&) = delete;
    OrphanAdoption& operator=(const OrphanAdoption&) = delete;
};

// How the process ended, or nothing while it still runs when `patience` is over.
std::optional<ExitStatus> reapWithin(pid_t pid, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? ExitStatus{true, WEXITSTATUS(status), 0}
                                     : ExitStatus{false, -1, WTERMSIG(status)};
        if (done < 0) {
            ADD_FAILURE() << "process " << pid << " is no child of this test: " << std::strerror(errno);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// A parent process (a fork of this test) starts a long sleep and is killed; with Yes the sleep
// is killed with it, with No it goes on sleeping.
TEST(ChildProcess, AChildThatEndsWithItsParentIsKilledWhenTheParentIs) {
    const OrphanAdoption adoption;
    for (const EndWithParent option : kBothWays) {
        SCOPED_TRACE(nameOf(option));
        test::PipeEnds report = test::openPipe();
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            std::string error;
            const auto sleeper = ChildProcess::spawn({"sleep", "300"}, {.endWithParent = option}, error);
            const std::int64_t id = sleeper != nullptr ? sleeper->id() : -1;
            [[maybe_unused]] const ssize_t written = ::write(report.write, &id, sizeof id);
            for (;;) ::pause();
        }
        test::closeFd(report.write);
        const std::vector<std::uint8_t> idBytes =
            test::readUpTo(report.read, sizeof(std::int64_t), kPatience);
        test::closeFd(report.read);
        ::kill(parent, SIGKILL);
        EXPECT_EQ(reapWithin(parent, kPatience), (ExitStatus{false, -1, SIGKILL}));
        std::int64_t id = -1;
        ASSERT_EQ(idBytes.size(), sizeof id);
        std::memcpy(&id, idBytes.data(), sizeof id);
        ASSERT_GT(id, 0);
        const auto sleeper = static_cast<pid_t>(id);

        // Without the option there is nothing to wait for: the sleep has outlived its parent.
        const bool endsWithParent = option == EndWithParent::Yes;
        const std::optional<ExitStatus> ended = reapWithin(sleeper, endsWithParent ? kPatience : 0ms);
        if (!ended) {
            ::kill(sleeper, SIGKILL);
            reapWithin(sleeper, kPatience);
        }
        EXPECT_EQ(ended, endsWithParent ? std::optional(ExitStatus{false, -1, SIGKILL}) : std::nullopt);
    }
}

// The parent that counts is the thread that started the child: one that returns takes the child
// along while the process goes on.
TEST(ChildProcess, AChildThatEndsWithItsParentIsKilledWhenTheStartingThreadEnds) {
    std::unique_ptr<ChildProcess> sleeper;
    std::string error;
    std::thread starter([&] {
        sleeper = ChildProcess::spawn({"sleep", "300"}, {.endWithParent = EndWithParent::Yes}, error);
    });
    starter.join();
    ASSERT_NE(sleeper, nullptr) << error;
    EXPECT_EQ(sleeper->waitForExit(kPatience), (ExitStatus{false, -1, SIGKILL}));
}

}  // namespace
}  // namespace agent::client
