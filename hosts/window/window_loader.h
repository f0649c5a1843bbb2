// Finding and loading the window module (window_module.h), once, when a window is
// tried. Without SDL: built into zeltogram itself.
#pragma once

#include <string>

#include "hosts/window/window_module.h"

namespace hosts::window {

// Whether the environment names a display for SDL (DISPLAY, WAYLAND_DISPLAY or
// SDL_VIDEODRIVER), as StartOnDisplay asks before it starts SDL; without one the
// module is not loaded at all.
bool DisplayNamed();

// The module file: ZELTOGRAM_WINDOW_MODULE when it is set, else zeltogram-window.so
// where the modules are (hosts/shared/module_file.h).
std::string WindowModulePath();

// The module, loaded on the first call and kept for the rest of the process; nullptr
// with a one-line message saying what could not be loaded (the module missing, cut
// short, or a library it needs, such as SDL's) or that it is of another build.
const WindowModule* LoadWindowModule(std::string& error);

}  // namespace hosts::window
