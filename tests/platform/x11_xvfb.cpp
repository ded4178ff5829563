#include "platform/x11_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace agent::testing {

namespace {

constexpr int kStartTimeoutMs = 20000;

// Reads the display number that Xvfb writes, followed by a newline, once it accepts clients.
std::string readDisplayNumber(int fd) {
    std::string number;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kStartTimeoutMs) <= 0) return {};
        char c = 0;
        if (read(fd, &c, 1) != 1) return {};
        if (c == '\n') return number;
        number += c;
    }
}

[[noreturn]] void execXvfb(int displayFd, const std::string& screen,
                           const std::vector<std::string>& extraArgs) {
    // A test program that dies without running its destructors takes its server along.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    const std::string fd = std::to_string(displayFd);
    std::vector<std::string> args{"Xvfb", "-displayfd", fd,  "-noreset", "-nolisten",
                                  "tcp",  "-screen",    "0", screen};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
}

}  // namespace

bool XvfbServer::installed() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/Xvfb").c_str(), X_OK) == 0) return true;
    return false;
}

std::unique_ptr<XvfbServer> XvfbServer::start(const std::string& screen,
                                              const std::vector<std::string>& extraArgs) {
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    if (pid == 0) {
        close(fds[0]);
        execXvfb(fds[1], screen, extraArgs);
    }
    close(fds[1]);
    const std::string number = readDisplayNumber(fds[0]);
    close(fds[0]);
    std::unique_ptr<XvfbServer> server(new XvfbServer(pid, ":" + number));
    if (number.empty()) return nullptr;  // the destructor stops whatever started
    return server;
}

XvfbServer::~XvfbServer() {
    stop();
}

// Xvfb sometimes takes a SIGTERM and stays in its event wait (seen under AddressSanitizer load),
// so a server that has not ended within a few seconds is killed: a test never hangs on it.
void XvfbServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);  // a paused server takes its SIGTERM only once it runs
    int status = 0;
    for (int tries = 0; tries < 100; ++tries) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            return;
        }
        usleep(50'000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
}

void XvfbServer::pause() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void XvfbServer::resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

ScopedDisplay::ScopedDisplay(const std::optional<std::string>& display) {
    if (const char* old = std::getenv("DISPLAY")) previous_ = old;
    if (display)
        setenv("DISPLAY", display->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

ScopedDisplay::~ScopedDisplay() {
    if (previous_)
        setenv("DISPLAY", previous_->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace agent::testing
