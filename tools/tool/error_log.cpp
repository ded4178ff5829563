#include "tool/error_log.h"

namespace agent::tool {

void ErrorLog::add(const std::string& text) {
    std::lock_guard lock(lock_);
    any_ = true;
    err_ << "media-agent-tool: " << text << "\n" << std::flush;
}

bool ErrorLog::any() const {
    std::lock_guard lock(lock_);
    return any_;
}

}  // namespace agent::tool
