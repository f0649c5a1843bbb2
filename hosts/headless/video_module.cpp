/*
 * Works out where the encoder module lies, opens it with dlopen and hands back the function table
 * that its one exported symbol returns. The first success is held in a static pointer, so later
 * calls return it without looking for a path again. A failure is not remembered: the next call
 * starts over from the environment variable.
 */
#include "hosts/headless/video_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace hosts::headless {
namespace {

namespace fs = std::filesystem;

constexpr char kModuleFile[] = "zeltogram-video.so";

// Used only where the build tree is compiled in (ZG_BUILD_VIDEO_MODULE_DIR).
[[maybe_unused]] bool is_file(const fs::path& path) {
  // With an error_code, a path that cannot be examined reads as false instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::string VideoModulePath() {
  if (const char* named = std::getenv("ZELTOGRAM_VIDEO_MODULE"); named != nullptr && *named != '\0') return named;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path installed = exe.parent_path() / ZG_VIDEO_MODULE_FROM_BIN / kModuleFile;
#ifdef ZG_BUILD_VIDEO_MODULE_DIR
  // When the link cannot be read, exe is empty and installed becomes a relative path, so the build
  // tree is tried first.
  if (ec || !is_file(installed)) {
    const fs::path built = fs::path(ZG_BUILD_VIDEO_MODULE_DIR) / kModuleFile;
    if (is_file(built)) return built.string();
  }
#endif
  return installed.lexically_normal().string();
}

const VideoEncoderModule* LoadVideoEncoderModule(std::string& error) {
  static const VideoEncoderModule* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string path = VideoModulePath();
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
  // The version is compared before either function in the table is called.
  if (module == nullptr || module->interface_version != kVideoEncoderInterface) {
    error = "--video needs the video module of this build; " + path + " is not it";
    ::dlclose(handle);
    return nullptr;
  }
  loaded = module;
  return loaded;
}

}  // namespace hosts::headless
