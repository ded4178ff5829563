#include "measured_child.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

// Narrows the calling thread to `cpus` for the scope, so that a child started on it inherits
// that set from the first instruction of its program on, threads and all.
class CpuScope {
  public:
    explicit CpuScope(const std::vector<int>& cpus) {
        if (cpus.empty()) return;
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            throw std::runtime_error("sched_getaffinity failed");
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_setaffinity failed");
        narrowed_ = true;
    }
    ~CpuScope() {
        if (narrowed_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    CpuScope(const CpuScope&) = delete;
    CpuScope& operator=(const CpuScope&) = delete;

  private:
    cpu_set_t saved_;
    bool narrowed_ = false;
};

std::unique_ptr<agent::client::ChildProcess> start(const ChildLaunch& launch) {
    const CpuScope cores(launch.cpus);
    std::string error;
    auto process = agent::client::ChildProcess::spawn(launch.argv,
                                                      {.environment = launch.environment,
                                                       .errors = launch.errors,
                                                       .endWithParent = agent::client::EndWithParent::Yes},
                                                      error);
    if (process == nullptr) throw std::runtime_error(error);
    return process;
}

std::string readProcFile(std::int64_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

MeasuredChild::MeasuredChild(const ChildLaunch& launch) : process_(start(launch)) {}

// Fields 14 and 15 of /proc/<pid>/stat, after the parenthesised command name, which may itself
// hold spaces and parentheses.
std::optional<double> MeasuredChild::cpuSeconds() const {
    if (ended_) return std::nullopt;
    const std::string stat = readProcFile(process_->id(), "stat");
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
    if (ended_) return std::nullopt;
    std::istringstream status(readProcFile(process_->id(), "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

std::optional<int> MeasuredChild::waitForExit(std::chrono::milliseconds timeout) {
    const auto status = process_->waitForExit(timeout);
    if (!status) return std::nullopt;
    ended_ = true;
    return status->exited ? status->code : 128 + status->signal;
}

}  // namespace bench
