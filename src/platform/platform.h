// The whole platform contract that a mode is handed. The entry point builds it once with
// native(), the backend of this build; tests build it from doubles.
#pragma once

namespace agent::platform {

class Runtime;    // platform/runtime.h: COM and Media Foundation start-up
class Windowing;  // platform/windowing.h: USER32 windows and messages
class Drawing;    // platform/drawing.h: Direct2D
class Graphics;   // platform/graphics.h: DXGI and Direct3D 11
class Desktop;    // platform/desktop.h: GDI desktop capture
class Media;      // platform/media.h: Media Foundation
class Timing;     // platform/timing.h: waitable timers and the timer resolution

// Each contract of the platform, as both native() builds wire it in.
struct Platform {
    Runtime& runtime;
    Windowing& windowing;
    Drawing& drawing;
    Graphics& graphics;
    Desktop& desktop;
    Media& media;
    Timing& timing;
};

// The backend this program was built with; lives until the process ends.
Platform& native();

}  // namespace agent::platform
