// The whole platform contract that a mode is handed. The entry point builds it once with
// native(), the backend of this build; tests build it from doubles.
#pragma once

namespace agent::platform {

class Runtime;    // platform/runtime.h: COM and Media Foundation start-up
class Graphics;   // platform/graphics.h: DXGI and Direct3D 11
class Desktop;    // platform/desktop.h: GDI and USER32 screen and pointer calls
class Media;      // platform/media.h: Media Foundation
class Windowing;  // platform/windowing.h: USER32 windows and messages
class Drawing;    // platform/drawing.h: Direct2D

struct Platform {
    Runtime& runtime;
    Graphics& graphics;
    Desktop& desktop;
    Media& media;
    Windowing& windowing;
    Drawing& drawing;
};

// The backend this program was built with; lives until the process ends.
Platform& native();

}  // namespace agent::platform
