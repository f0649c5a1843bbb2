// The program: its modules' start-up in their fixed order, the main body around
// the scroll loop, and the shutdown that puts the machine back.
#pragma once

#include <array>
#include <string_view>

#include "platform/length_string.h"

namespace intro {

inline constexpr platform::LengthString<7> kFontFile{"fnt.gfx"};
inline constexpr platform::LengthString<10> kPictureFile{"zelto1.gfx"};
// The files the program opens from the DOS current directory, by which a main's
// folder rule knows the intro's own folder.
inline constexpr std::array<std::string_view, 2> kProgramFiles = {kFontFile.view(), kPictureFile.view()};
inline constexpr platform::LengthString<48> kClosingLine1{"This intro was released on 25th October of 1993."};
inline constexpr platform::LengthString<35> kClosingLine2{"ZELTOGRAM, your look at the future!"};

// The whole program, as the run time runs it: start-ups, main body, shutdown.
void Program();

// Runs the program on the current host and machine; returns its exit code.
// Called by the executables' main functions.
int ProgramEntry();

}  // namespace intro
