// The errors that a command prints, one "media-agent-tool: TEXT" line each, remembered so that
// a command that printed one never exits 0. Safe from any thread.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace agent::tool {

class ErrorLog {
  public:
    explicit ErrorLog(std::ostream& err) : err_(err) {}

    void add(const std::string& text);
    bool any() const;
    // 1 once an error was printed, otherwise `success`.
    int exitCode(int success = 0) const { return any() ? 1 : success; }

  private:
    std::ostream& err_;
    mutable std::mutex lock_;
    bool any_ = false;
};

}  // namespace agent::tool
