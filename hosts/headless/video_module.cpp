/*
 * Loads the video encoder module once per process and hands out its function table. The path goes
 * to OpenModule, whose outcome picks the error text, and the entry point's table is kept in a
 * function-local static only after its interface version matches.
 */
#include "hosts/headless/video_module.h"

#include "hosts/shared/module_file.h"

namespace hosts::headless {

std::string VideoModulePath() { return ModulePath("ZELTOGRAM_VIDEO_MODULE", "zeltogram-video.so"); }

const VideoEncoderModule* LoadVideoEncoderModule(std::string& error) {
  // Set only on success, so a failed call leaves it null and the next call tries the load again.
  static const VideoEncoderModule* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string path = VideoModulePath();
  OpenedModule opened;
  std::string why;
  switch (OpenModule(path, kVideoEncoderModuleSymbol, opened, why)) {
    case ModuleOpening::kCutShort:
      error = "--video needs the video module, which cannot be loaded: " + why;
      return nullptr;
    case ModuleOpening::kNotLoaded:
      error = "--video needs the video module and FFmpeg's libraries, which cannot be loaded: " + why;
      return nullptr;
    case ModuleOpening::kOpened:
      break;
  }
  using Entry = const VideoEncoderModule* (*)();
  const VideoEncoderModule* module = opened.entry != nullptr ? reinterpret_cast<Entry>(opened.entry)() : nullptr;
  // A mismatched version means the struct layouts may differ, so no function pointer in the table
  // is used before this check.
  if (module == nullptr || module->interface_version != kVideoEncoderInterface) {
    error = "--video needs the video module of this build; " + path + " is not it";
    CloseModule(opened);
    return nullptr;
  }
  loaded = module;
  return loaded;
}

}  // namespace hosts::headless
