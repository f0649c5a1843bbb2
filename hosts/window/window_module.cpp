// The window module's entry: what zeltogram's main did with the window host when
// it was linked in, behind the table of window_module.h.
#include "hosts/window/window_module.h"

#include "hosts/window/display_start.h"
#include "hosts/window/window_host.h"

namespace hosts::window {
namespace {

bool play(const ProgramRun& run, const PlayOptions& options, std::string& no_window, int& exit_code) {
  std::unique_ptr<WindowHost> window = StartOnDisplay(no_window);
  if (!window) return false;
  window->UseLook(options.look);
  const WindowOptions window_options{options.scale, options.pace, options.fullscreen,
                                     {options.window_width, options.window_height}};
  exit_code = RunWindow(run, *window, window_options);
  return true;
}

constexpr WindowModule kModule{kWindowModuleInterface, sizeof(PlayOptions), &play};

}  // namespace
}  // namespace hosts::window

extern "C" __attribute__((visibility("default"))) const hosts::window::WindowModule* ZeltogramWindowModule() {
  return &hosts::window::kModule;
}
