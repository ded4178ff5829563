#include "measured_child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

struct PipeEnds {
    int read = -1;
    int write = -1;
};

PipeEnds openPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    return {fds[0], fds[1]};
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Runs in the forked child: only calls that are safe between fork and exec.
[[noreturn]] void execChild(const ChildLaunch& launch, char* const* argv, const PipeEnds& in,
                            const PipeEnds& out, const PipeEnds& err) {
    // A benchmark that dies takes the measured program along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!launch.cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : launch.cpus) CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
    }
    dup2(in.read, STDIN_FILENO);
    dup2(out.write, STDOUT_FILENO);
    if (err.write >= 0) dup2(err.write, STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv);
    _exit(127);
}

std::string readProcFile(pid_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

MeasuredChild::MeasuredChild(const ChildLaunch& launch) {
    PipeEnds in = openPipe(), out = openPipe(), err;
    if (!launch.stderrToParent) err = openPipe();
    std::vector<std::string> environment = launch.environment;
    std::vector<char*> argv;
    for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The environment is set here, before the fork, so that the child only has to exec.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const std::string& entry : environment) {
        const std::string name = entry.substr(0, entry.find('='));
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), entry.substr(name.size() + 1).c_str(), 1);
    }
    pid_ = fork();
    if (pid_ == 0) execChild(launch, argv.data(), in, out, err);
    for (const auto& [name, value] : saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    stdin_ = in.write;
    stdout_ = out.read;
    stderr_ = err.read;
    if (pid_ < 0) throw std::runtime_error("fork failed for " + launch.argv.at(0));
}

MeasuredChild::~MeasuredChild() {
    if (pid_ > 0 && !exit_) {
        kill(pid_, SIGKILL);
        waitForExit(std::chrono::milliseconds(5000));
    }
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
}

bool MeasuredChild::writeStdin(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(stdin_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void MeasuredChild::closeStdin() {
    closeFd(stdin_);
}

// Fields 14 and 15 of /proc/<pid>/stat, after the parenthesised command name, which may itself
// hold spaces and parentheses.
std::optional<double> MeasuredChild::cpuSeconds() const {
    if (exit_) return std::nullopt;
    const std::string stat = readProcFile(pid_, "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<double> MeasuredChild::peakResidentMiB() const {
    if (exit_) return std::nullopt;
    std::istringstream status(readProcFile(pid_, "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

void MeasuredChild::signal(int number) {
    if (pid_ > 0 && !exit_) kill(pid_, number);
}

std::optional<int> MeasuredChild::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_;
}

}  // namespace bench
