// The executables' modules (zeltogram-video.so, zeltogram-window.so): where each is
// found, and whether its file is whole before the loader maps it.
#pragma once

#include <string>

namespace hosts {

// The module file named file: the environment variable variable when it is set and
// not empty; else in the folder the installation puts the modules in, found from
// the executable's own folder as the data folder is (share/zeltogram beside bin,
// here lib/.../zeltogram); else, in a build that is not a package, the build
// tree's.
std::string ModulePath(const char* variable, const char* file);

// Whether the ELF module at path holds everything its own headers describe: every
// segment and section (but those that take no room) within the file. False, with
// why, for a file cut short or one that is not a 64-bit ELF file.
bool ModuleFileIsWhole(const std::string& path, std::string& why);

}  // namespace hosts
