#include "hosts/window/window_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "hosts/shared/module_file.h"

namespace hosts::window {

bool DisplayNamed() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("SDL_VIDEODRIVER") != nullptr;
}

std::string WindowModulePath() { return ModulePath("ZELTOGRAM_WINDOW_MODULE", "zeltogram-window.so"); }

const WindowModule* LoadWindowModule(std::string& error) {
  static const WindowModule* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string path = WindowModulePath();
  // A module cut short would fault inside the loader, where nothing can report it.
  if (std::string why; std::filesystem::exists(path) && !ModuleFileIsWhole(path, why)) {
    error = "the window module cannot be loaded: " + why;
    return nullptr;
  }
  // Kept open for the rest of the process, as SDL's threads and exit handlers are.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = "the window module and the libraries it needs (SDL2, X11) cannot be loaded: " +
            std::string(why != nullptr ? why : path);
    return nullptr;
  }
  using Entry = const WindowModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kWindowModuleSymbol));
  const WindowModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->interface_version != kWindowModuleInterface ||
      module->options_size != sizeof(PlayOptions)) {
    error = "the window module is not this build's: " + path;
    ::dlclose(handle);
    return nullptr;
  }
  loaded = module;
  return loaded;
}

}  // namespace hosts::window
