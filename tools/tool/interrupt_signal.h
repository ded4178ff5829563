// Ctrl-C (and, on POSIX, SIGTERM) as a request to stop that a command polls, so it can stop the
// agent in order and finish its files instead of dying half-way. A second interrupt of the same
// kind ends the process at once, as it would have without the catch; children started to end
// with the tool (EndWithParent::Yes) go with it.
#pragma once

namespace agent::tool {

// From now on a first interrupt only raises the flag. Call once, from the main thread.
void catchInterrupts();
bool interrupted();

}  // namespace agent::tool
