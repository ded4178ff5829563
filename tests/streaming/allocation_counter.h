// This test program replaces the global operator new with one that counts its calls, so a test
// can see whether a piece of work reaches the allocator. Kept in a file of its own: the
// replacement is not inlined into the code it watches.
#pragma once

namespace agent::test {

// Calls of operator new so far, on every thread.
long allocationCount();

}  // namespace agent::test
