#include "hosts/headless/video_module.h"

#include <dlfcn.h>

#include <filesystem>

#include "hosts/shared/module_file.h"

namespace hosts::headless {

std::string VideoModulePath() { return ModulePath("ZELTOGRAM_VIDEO_MODULE", "zeltogram-video.so"); }

const VideoEncoderModule* LoadVideoEncoderModule(std::string& error) {
  static const VideoEncoderModule* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string path = VideoModulePath();
  // A module cut short would fault inside the loader, where nothing can report it.
  if (std::string why; std::filesystem::exists(path) && !ModuleFileIsWhole(path, why)) {
    error = "--video needs the video module, which cannot be loaded: " + why;
    return nullptr;
  }
  // Kept open for the rest of the process: its encoder threads may outlive a video.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = "--video needs the video module and FFmpeg's libraries, which cannot be loaded: " +
            std::string(why != nullptr ? why : path);
    return nullptr;
  }
  using Entry = const VideoEncoderModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kVideoEncoderModuleSymbol));
  const VideoEncoderModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->interface_version != kVideoEncoderInterface) {
    error = "--video needs the video module of this build; " + path + " is not it";
    ::dlclose(handle);
    return nullptr;
  }
  loaded = module;
  return loaded;
}

}  // namespace hosts::headless
