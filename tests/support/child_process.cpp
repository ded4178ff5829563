#include "support/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "support/fd_io.h"

extern char** environ;

namespace agent::test {

namespace {

ExitStatus decode(int status) {
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status), 0};
    return {false, -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

std::string agentBinary() {
    return MEDIA_AGENT_BINARY;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Options options) {
    PipeEnds in = openPipe(), out = openPipe(), err = openPipe();
    if (options.stdoutUnread) closeFd(out.read);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

    // An ignored signal stays ignored across exec: give the child the default SIGPIPE that a
    // parent application's child has, not the one this test program ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    stdin_ = in.write;
    stdout_ = out.read;
    stderr_ = err.read;
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("posix_spawn failed for " + argv.at(0));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
}

bool ChildProcess::writeStdin(std::span<const std::uint8_t> bytes) {
    return stdin_ >= 0 && writeAll(stdin_, bytes);
}

void ChildProcess::closeStdin() {
    closeFd(stdin_);
}

void ChildProcess::closeStdout() {
    closeFd(stdout_);
}

std::vector<std::uint8_t> ChildProcess::readStdout(std::size_t count, std::chrono::milliseconds timeout) {
    return stdout_ >= 0 ? readUpTo(stdout_, count, timeout) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ChildProcess::readStdoutToEnd(std::chrono::milliseconds timeout) {
    return stdout_ >= 0 ? readToEnd(stdout_, timeout) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ChildProcess::readStderrToEnd(std::chrono::milliseconds timeout) {
    return stderr_ >= 0 ? readToEnd(stderr_, timeout) : std::vector<std::uint8_t>{};
}

std::optional<ExitStatus> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_ = decode(status);
            break;
        }
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return exit_;
}

}  // namespace agent::test
