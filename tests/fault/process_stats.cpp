#include "fault/process_stats.h"

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

namespace agent::fault {

namespace {

std::uint32_t countEntries(const std::string& folder) {
    DIR* const dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    std::uint32_t count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

}  // namespace

std::optional<ProcessStats> sampleProcess(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream status(folder + "/status");
    if (!status) return std::nullopt;
    ProcessStats stats;
    bool seen = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "VmRSS:") {
            fields >> stats.residentKiB;
            seen = true;
        } else if (key == "VmHWM:") {
            fields >> stats.peakResidentKiB;
        } else if (key == "Threads:") {
            fields >> stats.threads;
        }
    }
    // A zombie has no memory lines any more.
    if (!seen) return std::nullopt;
    stats.openFds = countEntries(folder + "/fd");
    return stats;
}

}  // namespace agent::fault
