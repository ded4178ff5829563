// How many processors this process may run on: its affinity, which taskset, a job object or a
// container narrows, rather than the machine's count. Work that splits itself over threads asks
// this, since threads beyond it only take turns on the same cores. Any thread; the affinity can
// change while the process runs, so each call asks the system again.
#pragma once

namespace agent::platform {

// At least 1.
int usableCores();

}  // namespace agent::platform
