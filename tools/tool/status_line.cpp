#include "tool/status_line.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace agent::tool {

StatusLine::StatusLine(std::ostream& out, bool terminal, Clock::duration plainPeriod, std::size_t width)
    : out_(out), terminal_(terminal), plainPeriod_(plainPeriod), width_(width < 2 ? 2 : width) {}

void StatusLine::show(const std::string& text, Clock::time_point now) {
    if (terminal_) {
        // Cut to the width so the line never wraps, which would leave copies behind, and
        // padded so no end of a longer line before it stays visible.
        std::string line = text.substr(0, width_ - 1);
        line.resize(width_ - 1, ' ');
        out_ << '\r' << line << std::flush;
        open_ = true;
        return;
    }
    if (lastPlain_ && now - *lastPlain_ < plainPeriod_) return;
    lastPlain_ = now;
    out_ << text << '\n' << std::flush;
}

void StatusLine::finish() {
    if (open_) out_ << '\n' << std::flush;
    open_ = false;
}

bool standardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

std::size_t standardErrorWidth() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

}  // namespace agent::tool
