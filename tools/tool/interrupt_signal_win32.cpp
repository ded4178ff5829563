#include <windows.h>

#include <atomic>

#include "tool/interrupt_signal.h"

namespace agent::tool {

namespace {

std::atomic<bool> raised{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI noteInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // A second one goes on to the system's handler, which ends the process.
    return raised.exchange(true) ? FALSE : TRUE;
}

}  // namespace

void catchInterrupts() {
    SetConsoleCtrlHandler(noteInterrupt, TRUE);
}

bool interrupted() {
    return raised.load();
}

}  // namespace agent::tool
