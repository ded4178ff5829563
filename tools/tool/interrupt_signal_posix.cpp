#include <signal.h>

#include <atomic>

#include "tool/interrupt_signal.h"

namespace agent::tool {

namespace {

// Lock-free, so the handler may touch it.
std::atomic<bool> raised{false};

void noteInterrupt(int) {
    raised.store(true);
}

}  // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    // The first one resets the action to the default, which the second then takes.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
    return raised.load();
}

}  // namespace agent::tool
