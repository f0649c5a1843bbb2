// Finding and loading the video encoder module (video_encoder.h), once, when a
// video is asked for.
#pragma once

#include <string>

#include "hosts/headless/video_encoder.h"

namespace hosts::headless {

// The module file: ZELTOGRAM_VIDEO_MODULE when it is set; else zeltogram-video.so
// in the folder the installation puts it in, found from the executable's own
// folder as the data folder is (share/zeltogram beside bin, here
// lib/.../zeltogram); else, in a build that is not a package, the build tree's.
std::string VideoModulePath();

// Whether the ELF module at path holds everything its own headers describe: every
// segment and section (but those that take no room) within the file. False, with
// why, for a file cut short or one that is not a 64-bit ELF file.
bool ModuleFileIsWhole(const std::string& path, std::string& why);

// The module, loaded on the first call and kept for the rest of the process; nullptr
// with a one-line message saying what could not be loaded (the module missing, or
// a library it needs, such as FFmpeg's) or that it is of another build.
const VideoEncoderModule* LoadVideoEncoderModule(std::string& error);

}  // namespace hosts::headless
