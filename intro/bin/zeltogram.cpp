// zeltogram: the intro on the best host this machine offers: a window when there
// is a display, otherwise the terminal it was started from. Like the intro it
// ignores its command line. Its files come from the working directory when that
// holds both, else from the installed data folder (platform/data_directory.h).
#include <cstdio>

#include "intro/program.h"
#include "platform/data_directory.h"
#include "platform/dos_file.h"
#include "platform/terminal/terminal_host.h"
#include "platform/window/window_host.h"

int main() {
  platform::SetCurrentDirectory(platform::DefaultDosDirectory());
  if (platform::window::DisplayAvailable()) return platform::window::RunWindow(&intro::ProgramEntry);
  if (platform::terminal::TerminalAvailable()) return platform::terminal::RunTerminal(&intro::ProgramEntry);
  std::fputs("zeltogram: needs a display (DISPLAY or WAYLAND_DISPLAY) or a terminal on standard input and output\n",
             stderr);
  return 69;
}
