#include "e2e/running_program.h"

#include <gtest/gtest.h>

#include <array>

namespace agent::e2e {

RunningProgram::RunningProgram(const std::vector<std::string>& argv,
                               const std::vector<client::EnvironmentChange>& environment) {
    std::string error;
    process_ = client::ChildProcess::spawn(argv, {.environment = environment}, error);
    if (process_ == nullptr) {
        ADD_FAILURE() << error;
        return;
    }
    process_->closeInput();
    outputReader_ = std::thread([this] { gather(output_, true); });
    errorReader_ = std::thread([this] { gather(errors_, false); });
}

RunningProgram::~RunningProgram() {
    if (process_ == nullptr) return;
    process_->kill();
    finish(std::chrono::seconds(10));
}

void RunningProgram::gather(std::string& text, bool output) {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const std::size_t n = output ? process_->readOutput(chunk) : process_->readErrors(chunk);
        if (n == 0) return;
        std::lock_guard lock(lock_);
        text.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        changed_.notify_all();
    }
}

bool RunningProgram::waitFor(const std::function<bool(const std::string&, const std::string&)>& condition,
                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return condition(output_, errors_); });
}

std::optional<client::ExitStatus> RunningProgram::finish(std::chrono::milliseconds timeout) {
    const auto status = process_->waitForExit(timeout);
    if (!status) return status;
    if (outputReader_.joinable()) outputReader_.join();
    if (errorReader_.joinable()) errorReader_.join();
    return status;
}

std::string RunningProgram::output() const {
    std::lock_guard lock(lock_);
    return output_;
}

std::string RunningProgram::errors() const {
    std::lock_guard lock(lock_);
    return errors_;
}

}  // namespace agent::e2e
