// What one call of a capture source came to, and how it treats the mouse pointer.
#pragma once

namespace agent {

// Whether a capture shows the mouse pointer (the stream's DrawCursor).
enum class PointerDrawing { Omit, Draw };

// The outcome of one capture call. The error text the call fills is detail for the parent; the
// caller decides by this alone.
enum class CaptureResult {
    Frame,       // a new desktop image
    NoNewFrame,  // nothing changed within the wait: not a failure
    AccessLost,  // the source lost the desktop for good (a mode change, another desktop)
    Failed,      // any other failure; the source may work again on the next call
};

}  // namespace agent
