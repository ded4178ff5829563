// What one call of a capture source came to.
#pragma once

namespace agent {

// The outcome of one capture call. The error text the call fills is detail for the parent; the
// caller decides by this alone.
enum class CaptureResult {
    Frame,       // a new desktop image
    NoNewFrame,  // nothing changed within the wait: not a failure
    AccessLost,  // the source lost the desktop for good (a mode change, another desktop)
    Failed,      // any other failure; the source may work again on the next call
};

}  // namespace agent
