/*
 * Opens the window module's file, calls its entry function for the module's description, and hands
 * that out only once it matches this program's build.
 */
#include "hosts/window/window_loader.h"

#include <cstdlib>

#include "hosts/shared/module_file.h"

namespace hosts::window {

// A variable set to an empty string counts too, since only its presence is tested.
bool DisplayNamed() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("SDL_VIDEODRIVER") != nullptr;
}

std::string WindowModulePath() { return ModulePath("ZELTOGRAM_WINDOW_MODULE", "zeltogram-window.so"); }

const WindowModule* LoadWindowModule(std::string& error) {
  // Set only on success, so a call after a failed one tries the whole load again.
  static const WindowModule* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string path = WindowModulePath();
  OpenedModule opened;
  std::string why;
  switch (OpenModule(path, kWindowModuleSymbol, opened, why)) {
    case ModuleOpening::kCutShort:
      error = "the window module cannot be loaded: " + why;
      return nullptr;
    case ModuleOpening::kNotLoaded:
      error = "the window module and the libraries it needs (SDL2, X11) cannot be loaded: " + why;
      return nullptr;
    case ModuleOpening::kOpened:
      break;
  }
  using Entry = const WindowModule* (*)();
  const WindowModule* module = opened.entry != nullptr ? reinterpret_cast<Entry>(opened.entry)() : nullptr;
  // The null test must come first, as the others read through the pointer. The size comparison
  // also catches a PlayOptions that grew while the interface number stayed the same.
  if (module == nullptr || module->interface_version != kWindowModuleInterface ||
      module->options_size != sizeof(PlayOptions)) {
    error = "the window module is not this build's: " + path;
    CloseModule(opened);
    return nullptr;
  }
  loaded = module;
  return loaded;
}

}  // namespace hosts::window
