#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "client/child_process.h"

extern char** environ;

namespace agent::client {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct PipeEnds {
    int read = -1;
    int write = -1;
};

// Both ends close on exec, so no other child inherits them; the copies that the child gets on
// its standard descriptors lose the flag.
bool openPipe(PipeEnds& ends) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ends = {fds[0], fds[1]};
    return true;
}

void closePipe(PipeEnds& ends) {
    closeFd(ends.read);
    closeFd(ends.write);
}

std::vector<std::string> changedEnvironment(const std::vector<EnvironmentChange>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        bool replaced = false;
        for (const EnvironmentChange& change : changes)
            replaced = replaced || text.compare(0, change.name.size() + 1, change.name + "=") == 0;
        if (!replaced) entries.push_back(text);
    }
    for (const EnvironmentChange& change : changes)
        if (change.value) entries.push_back(change.name + "=" + *change.value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

ExitStatus decode(int status) {
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status), 0};
    return {false, -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The descriptors that become the child's standard input, output and error, by number; -1
// leaves that one as this process's own.
using ChildStdio = std::array<int, 3>;

// The child starts as a program started from a shell would, whatever this process ignores or
// blocks: these signals at their default action, none blocked, and in a process group of its
// own (a terminal's Ctrl-C is for the parent).
sigset_t defaultSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaddset(&set, number);
    return set;
}

// Each start returns 0, or the errno value that says why the child could not be started.
int spawnChild(pid_t& pid, std::vector<std::string>& args, std::vector<std::string>& env,
               const ChildStdio& stdio) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int target = 0; target < 3; ++target)
        if (stdio[target] >= 0) posix_spawn_file_actions_adddup2(&actions, stdio[target], target);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const sigset_t defaults = defaultSignals();
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    const int spawned = ::posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, pointers(args).data(),
                                       pointers(env).data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// The file that posix_spawnp would run for `name`: the name itself when it holds a slash,
// otherwise the first executable file of that name in a directory of $PATH.
int findProgram(const std::string& name, std::string& file) {
    if (name.find('/') != std::string::npos) {
        file = name;
        return 0;
    }
    const char* path = std::getenv("PATH");
    const std::string directories = path != nullptr ? path : "/bin:/usr/bin";
    int error = ENOENT;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = directories.substr(start, end - start);
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        struct stat facts {};
        if (::stat(candidate.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                file = candidate;
                return 0;
            }
            error = EACCES;
        }
        if (end == directories.size()) return error;
        start = end + 1;
    }
}

// The forked child's end when a step before exec fails: the step's errno value goes to the parent.
[[noreturn]] void failStart(int report) {
    const int code = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &code, sizeof code);
    ::_exit(127);
}

// Runs in the forked child, which may make only async-signal-safe calls: every signal is still
// blocked, as the parent's thread had them at the fork.
[[noreturn]] void execEndingWithParent(const char* file, char* const* argv, char* const* envp,
                                       const ChildStdio& stdio, const sigset_t& defaults, pid_t parent,
                                       int report) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failStart(report);
    // A parent that died before that call sent no signal; its orphan has another parent now.
    if (::getppid() != parent) ::_exit(127);
    if (::setpgid(0, 0) != 0) failStart(report);
    for (int target = 0; target < 3; ++target) {
        if (stdio[target] < 0) continue;
        // A descriptor that already has its number keeps its close-on-exec flag through dup2.
        if ((stdio[target] == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(stdio[target], target)) < 0)
            failStart(report);
    }
    // The parent's handlers must not run here once signals are let through (exec would reset
    // them anyway), and the default signals lose this process's SIG_IGN.
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction action {};
        if (::sigaction(number, nullptr, &action) != 0) continue;
        const bool caught = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
        const bool ignoredDefault = action.sa_handler == SIG_IGN && sigismember(&defaults, number) == 1;
        if (!caught && !ignoredDefault) continue;
        action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(number, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(file, argv, envp);
    failStart(report);
}

// posix_spawn has no way to set the parent-death signal, so this start forks and execs with
// the same steps as spawnChild, then waits until the exec has happened or failed: the report
// pipe closes on exec, or brings the errno value of the step that failed.
int forkEndingWithParent(pid_t& pid, std::vector<std::string>& args, std::vector<std::string>& env,
                         const ChildStdio& stdio) {
    std::string file;
    if (const int missing = findProgram(args[0], file); missing != 0) return missing;
    const std::vector<char*> argv = pointers(args);
    const std::vector<char*> envp = pointers(env);
    const sigset_t defaults = defaultSignals();
    PipeEnds report;
    if (!openPipe(report)) return errno;

    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0)
        execEndingWithParent(file.c_str(), argv.data(), envp.data(), stdio, defaults, parent, report.write);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    closeFd(report.write);
    if (pid < 0) {
        closeFd(report.read);
        return forkError;
    }
    int code = 0;
    ssize_t n = 0;
    while ((n = ::read(report.read, &code, sizeof code)) < 0 && errno == EINTR) {
    }
    closeFd(report.read);
    if (n != static_cast<ssize_t>(sizeof code)) return 0;
    reap(pid);
    pid = -1;
    return code;
}

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int errors = -1;
    std::mutex reapLock;  // guards exit, and every signal sent, so no reused pid is ever signalled
    std::optional<ExitStatus> exit;
};

std::string describe(const ExitStatus& status) {
    if (status.exited) return "exit code " + std::to_string(status.code);
    std::string text = "killed by signal " + std::to_string(status.signal);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* name = ::sigabbrev_np(status.signal)) text += std::string(" (SIG") + name + ")";
#endif
    return text;
}

std::filesystem::path currentProgramFile() {
    std::error_code error;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : file;
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                  const SpawnOptions& options, std::string& error) {
    if (argv.empty()) {
        error = "no program to start";
        return nullptr;
    }
    const bool errorsPiped = options.errors == ErrorsTo::Pipe;
    PipeEnds in, out, err;
    if (!openPipe(in) || !openPipe(out) || (errorsPiped && !openPipe(err))) {
        error = std::string("pipe failed: ") + ::strerror(errno);
        closePipe(in);
        closePipe(out);
        return nullptr;
    }
    if (options.output == OutputPipe::Unread) closeFd(out.read);

    std::vector<std::string> args(argv);
    std::vector<std::string> env = changedEnvironment(options.environment);
    const ChildStdio stdio{in.read, out.write, err.write};
    auto state = std::make_unique<State>();
    const int started = options.endWithParent == EndWithParent::Yes
                            ? forkEndingWithParent(state->pid, args, env, stdio)
                            : spawnChild(state->pid, args, env, stdio);

    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (started != 0) {
        error = "cannot start " + argv[0] + ": " + ::strerror(started);
        closeFd(in.write);
        closeFd(out.read);
        closeFd(err.read);
        return nullptr;
    }
    // Only this side's end is non-blocking: a full pipe then makes a write wait in poll, where
    // its bound is kept.
    ::fcntl(in.write, F_SETFL, ::fcntl(in.write, F_GETFL) | O_NONBLOCK);
    state->input = in.write;
    state->output = out.read;
    state->errors = err.read;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

ChildProcess::~ChildProcess() {
    {
        std::lock_guard lock(state_->reapLock);
        if (!state_->exit) {
            ::kill(state_->pid, SIGKILL);
            reap(state_->pid);
        }
    }
    closeFd(state_->input);
    closeFd(state_->output);
    closeFd(state_->errors);
}

namespace {

using Clock = std::chrono::steady_clock;

// How often a write that waits for room asks whether to give up.
constexpr std::chrono::milliseconds kInputWaitStep{20};

// Nothing once the pipe has room (or its reader has gone, which the next write tells); otherwise
// how the wait ended.
std::optional<InputWrite> awaitRoom(int fd, std::optional<Clock::time_point> deadline,
                                    const std::function<bool()>& giveUp) {
    for (;;) {
        if (giveUp && giveUp()) return InputWrite::GivenUp;
        auto step = std::chrono::milliseconds(kInputWaitStep);
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return InputWrite::TimedOut;
            step = std::min(step, left);
        }
        pollfd polled{fd, POLLOUT, 0};
        if (::poll(&polled, 1, static_cast<int>(step.count())) > 0) return std::nullopt;
    }
}

}  // namespace

bool ChildProcess::writeInput(std::span<const std::uint8_t> bytes) {
    return writeInputWithin(bytes, {}) == InputWrite::Written;
}

InputWrite ChildProcess::writeInputWithin(std::span<const std::uint8_t> bytes, const InputWait& wait) {
    if (state_->input < 0) return InputWrite::Refused;
    // A write to a pipe without a reader raises SIGPIPE in the writing thread. It is held back
    // here and taken away again, so EPIPE is the only trace, whatever the process does with
    // the signal otherwise.
    sigset_t pipeOnly, previous, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ::sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    // The time-out counts from the last bytes that the child took.
    const auto deadlineFromNow = [&]() -> std::optional<Clock::time_point> {
        if (!wait.timeout) return std::nullopt;
        return Clock::now() + *wait.timeout;
    };
    std::optional<Clock::time_point> deadline = deadlineFromNow();
    InputWrite outcome = InputWrite::Written;
    std::size_t written = 0;
    bool broken = false;
    while (written < bytes.size()) {
        const ssize_t n = ::write(state_->input, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            deadline = deadlineFromNow();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const auto ended = awaitRoom(state_->input, deadline, wait.giveUp)) {
                outcome = *ended;
                break;
            }
        } else if (n < 0 && errno != EINTR) {
            broken = errno == EPIPE;
            outcome = InputWrite::Refused;
            break;
        }
    }
    if (broken && !alreadyPending) {
        const timespec noWait{};
        while (::sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return outcome;
}

void ChildProcess::closeInput() {
    closeFd(state_->input);
}

namespace {

std::size_t readSome(int fd, std::span<std::uint8_t> buffer) {
    if (fd < 0 || buffer.empty()) return 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

}  // namespace

std::size_t ChildProcess::readOutput(std::span<std::uint8_t> buffer) {
    return readSome(state_->output, buffer);
}

std::size_t ChildProcess::readErrors(std::span<std::uint8_t> buffer) {
    return readSome(state_->errors, buffer);
}

ChildStreams ChildProcess::waitReadable(ChildStreams wanted, std::chrono::milliseconds timeout) {
    pollfd polled[2];
    nfds_t count = 0;
    if (wanted.output && state_->output >= 0) polled[count++] = {state_->output, POLLIN, 0};
    if (wanted.errors && state_->errors >= 0) polled[count++] = {state_->errors, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(polled, count, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        ChildStreams readable;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            (polled[i].fd == state_->output ? readable.output : readable.errors) = true;
        }
        return readable;
    }
}

void ChildProcess::closeOutput() {
    closeFd(state_->output);
}

std::optional<ExitStatus> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(state_->reapLock);
            if (state_->exit) return state_->exit;
            int status = 0;
            const pid_t done = ::waitpid(state_->pid, &status, WNOHANG);
            if (done == state_->pid) {
                state_->exit = decode(status);
                return state_->exit;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::terminate() {
    std::lock_guard lock(state_->reapLock);
    if (!state_->exit) ::kill(state_->pid, SIGTERM);
}

void ChildProcess::kill() {
    std::lock_guard lock(state_->reapLock);
    if (!state_->exit) ::kill(state_->pid, SIGKILL);
}

std::int64_t ChildProcess::id() const {
    return state_->pid;
}

}  // namespace agent::client
