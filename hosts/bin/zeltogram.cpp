// zeltogram: the intro on the best host this machine offers: a window when there
// is a display, otherwise the terminal it was started from. Like the intro it
// ignores its command line. Its files come from the working directory when that
// holds both, else from the installed data folder (hosts/shared/data_directory.h).
#include <cstdio>
#include <string>

#include "intro/program.h"
#include "hosts/shared/data_directory.h"
#include "hosts/terminal/terminal_host.h"
#include "hosts/window/window_host.h"

int main() {
  const std::string dos_directory = hosts::DefaultDosDirectory();
  if (hosts::window::DisplayAvailable()) return hosts::window::RunWindow(&intro::ProgramEntry, dos_directory);
  if (hosts::terminal::TerminalAvailable()) {
    return hosts::terminal::RunTerminal(&intro::ProgramEntry, dos_directory);
  }
  std::fputs("zeltogram: needs a display (DISPLAY or WAYLAND_DISPLAY) or a terminal on standard input and output\n",
             stderr);
  return 69;
}
