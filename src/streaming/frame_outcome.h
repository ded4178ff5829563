// What one iteration's frame steps came to, as the pacing after them needs it.
#pragma once

namespace agent {

enum class FrameOutcome {
    HandedOn,     // a picture went to the encode stage (threaded) or was sent: the capture is paced
    NotHandedOn,  // nothing went on: the next iteration follows at once
};

}  // namespace agent
