// Ctrl-C (and, on POSIX, SIGTERM) as a request to stop that a command polls, so it can stop the
// agent in order and finish its files instead of dying half-way.
#pragma once

namespace agent::tool {

// From now on an interrupt only raises the flag. Call once, from the main thread.
void catchInterrupts();
bool interrupted();

}  // namespace agent::tool
