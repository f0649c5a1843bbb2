// The window host as a module of its own, zeltogram-window.so: SDL's and X's
// libraries are mapped only when a window is tried, so that --help, --version and
// the terminal host start without them, and run where they are not installed.
// The module holds the window host's own code and SDL's and X's libraries; what it
// shares with the executable (the emulated PC, the hosts' shared code) it takes
// from the executable, which exports its symbols, so there is one machine. Both
// sides are built together from one tree; kWindowModuleInterface and the size of
// the options tell a module of another build.
#pragma once

#include <cstddef>
#include <string>

#include "hosts/shared/host_run.h"
#include "hosts/shared/play_options.h"

namespace hosts::window {

inline constexpr int kWindowModuleInterface = 1;

struct WindowModule {
  int interface_version;
  std::size_t options_size;  // sizeof(PlayOptions) as the module was built
  // Starts SDL's video on the display the environment names and, when it shows
  // pictures, plays run in a window as options ask (the look, --scale, --pace,
  // --fullscreen, --size): true with the program's exit code in exit_code. False
  // with why in no_window when no window could be shown (empty when the
  // environment names no display).
  bool (*play)(const ProgramRun& run, const PlayOptions& options, std::string& no_window, int& exit_code);
};

// The module's one exported function (extern "C"), returning its table.
inline constexpr char kWindowModuleSymbol[] = "ZeltogramWindowModule";

}  // namespace hosts::window
