// Which folder becomes the DOS current directory, where the program opens its two
// files by their plain names: the choice a PC user made by starting the intro from
// the folder that held them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace hosts {

// The files the program opens from the current directory, named by the main (the
// program's own list): a folder counts as the intro's own only when it holds every
// one of them.
using ProgramFiles = std::span<const std::string_view>;

// Where an installed executable finds its data: <exe dir>/../share/zeltogram.
inline constexpr std::string_view kInstalledDataFromExecutable = "../share/zeltogram";

// The first of these folders that holds every one of files, as an absolute path
// without "." or ".." parts:
//  1. the working directory, so a user can run their own font and picture, as on
//     the PC;
//  2. the installed data folder, <exe dir>/../share/zeltogram;
//  3. the build tree's data folder, for a program run where it was built.
// When none does, the working directory: the program then runs without its files,
// as it did on the PC. An empty argument stands for a folder that is not known and
// is skipped. Called through DefaultDosDirectory by the executables; tests call it
// with folders of their own.
std::string ChooseDosDirectory(ProgramFiles files, const std::string& working_directory,
                               const std::string& executable_path, const std::string& build_data_directory);

// ChooseDosDirectory for this process: its working directory, the executable named
// by /proc/self/exe and the data folder of the tree it was built from. Called by
// main, before the host runs the program, unless the user named a folder.
std::string DefaultDosDirectory(ProgramFiles files);

// The folder as an absolute path, without "." or ".." parts and with symbolic links
// resolved as far as it exists; unchanged when the working directory is unknown.
// Used for the choice above and for the headless host's --stats line.
std::string AbsoluteDirectory(const std::string& folder);

}  // namespace hosts
