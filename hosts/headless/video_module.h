// Finding and loading the video encoder module (video_encoder.h), once, when a
// video is asked for.
#pragma once

#include <string>

#include "hosts/headless/video_encoder.h"

namespace hosts::headless {

// The module file: ZELTOGRAM_VIDEO_MODULE when it is set, else zeltogram-video.so
// where the modules are (hosts/shared/module_file.h).
std::string VideoModulePath();

// The module, loaded on the first call and kept for the rest of the process; nullptr
// with a one-line message saying what could not be loaded (the module missing, or
// a library it needs, such as FFmpeg's) or that it is of another build.
const VideoEncoderModule* LoadVideoEncoderModule(std::string& error);

}  // namespace hosts::headless
