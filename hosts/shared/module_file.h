// The executables' modules (zeltogram-video.so, zeltogram-window.so): where each is
// found, whether its file is whole before the loader maps it, and its opening.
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

// What OpenModule found.
enum class ModuleOpening { kOpened, kCutShort, kNotLoaded };

// A module opened by OpenModule: its handle and the entry it exports (null where
// it exports none of that name).
struct OpenedModule {
  void* handle = nullptr;
  void* entry = nullptr;
};

// Opens the module at path, once its file is whole (a module cut short would fault
// inside the loader, where nothing can report it), and finds symbol in it. The
// module stays open for the rest of the process: its threads and exit handlers may
// outlive the work that needed it. kCutShort or kNotLoaded with why (the file's
// fault or the loader's own words) when it cannot be opened. Called by the
// executables' module loaders, each of which checks the entry's interface.
ModuleOpening OpenModule(const std::string& path, const char* symbol, OpenedModule& opened, std::string& why);

// Closes a module OpenModule opened that turned out not to be the one wanted.
void CloseModule(OpenedModule& opened);

}  // namespace hosts
