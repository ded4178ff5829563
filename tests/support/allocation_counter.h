// A test program linked with this library has the global operator new replaced by one that
// counts its calls, so that a test can see whether a piece of work reaches the allocator. Kept in
// a file of its own: the replacement is not inlined into the code it watches.
#pragma once

namespace agent::test {

// Calls of operator new so far, on every thread.
long allocationCount();

}  // namespace agent::test
