// The live one-line status of a running command. On a terminal the line is rewritten in place
// as often as it is shown; elsewhere (a pipe, a log file) it becomes a plain line at most once
// per period, so a log gets a readable history instead of carriage returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace agent::tool {

class StatusLine {
  public:
    using Clock = std::chrono::steady_clock;

    // `width` is the terminal's: a live line is kept shorter than that.
    StatusLine(std::ostream& out, bool terminal, Clock::duration plainPeriod, std::size_t width = 80);

    // Shows the text now on a terminal; otherwise only if a period has passed since the last line.
    void show(const std::string& text, Clock::time_point now);
    // Ends the live line, so that what follows starts on a line of its own.
    void finish();

  private:
    std::ostream& out_;
    bool terminal_;
    Clock::duration plainPeriod_;
    std::size_t width_;
    std::optional<Clock::time_point> lastPlain_;
    bool open_ = false;  // a line is on the terminal without its newline yet
};

// True when the standard error stream is a terminal.
bool standardErrorIsTerminal();
// The columns of that terminal, 80 when it does not say.
std::size_t standardErrorWidth();

}  // namespace agent::tool
