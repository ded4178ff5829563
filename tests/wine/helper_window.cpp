#include "wine/helper_window.h"

#include <sstream>
#include <stdexcept>

namespace agent::test {

namespace {

using namespace std::chrono_literals;

// Generous: the first start of a program of one architecture in a new prefix takes seconds.
constexpr auto kAnswerTimeout = 60s;

std::vector<std::uint8_t> textBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

HelperWindow::HelperWindow(const WindowsBuild& build) : process_(startChild(underWine(build.helper()))) {
    std::istringstream line(readLine(kAnswerTimeout));
    std::string word;
    if (!(line >> word >> handle_ >> clientWidth_ >> clientHeight_ >> clientX_ >> clientY_) ||
        word != "window")
        throw std::runtime_error("window_helper did not announce its window");
}

HelperWindow::~HelperWindow() {
    process_->writeInput(textBytes("quit\n"));
    process_->closeInput();
    process_->waitForExit(kAnswerTimeout);
}

std::vector<ChildWindow> HelperWindow::children() {
    if (!process_->writeInput(textBytes("children\n"))) throw std::runtime_error("window_helper has gone");
    std::vector<ChildWindow> children;
    for (;;) {
        std::istringstream line(readLine(kAnswerTimeout));
        std::string word;
        line >> word;
        if (word == "end") return children;
        ChildWindow child;
        int enabled = 0, visible = 0;
        if (word != "child" ||
            !(line >> child.className >> child.width >> child.height >> enabled >> visible))
            throw std::runtime_error("window_helper answered something else than its children");
        child.enabled = enabled != 0;
        child.visible = visible != 0;
        children.push_back(child);
    }
}

// One line without its end; what arrived so far when the time-out passes or the output ends.
std::string HelperWindow::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const std::vector<std::uint8_t> byte = readOutput(*process_, 1, left);
        if (byte.empty() || byte[0] == '\n') return line;
        line.push_back(static_cast<char>(byte[0]));
    }
    return line;
}

}  // namespace agent::test
