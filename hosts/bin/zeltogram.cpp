// zeltogram: the intro on the best host this machine offers: a window when there
// is a display, otherwise the terminal it was started from. Like the intro it
// ignores its command line. Its files come from the working directory when that
// holds both, else from the installed data folder (hosts/shared/data_directory.h).
#include <cstdio>

#include "intro/program.h"
#include "hosts/shared/data_directory.h"
#include "platform/dos_file.h"
#include "hosts/terminal/terminal_host.h"
#include "hosts/window/window_host.h"

int main() {
  platform::SetCurrentDirectory(hosts::DefaultDosDirectory());
  if (hosts::window::DisplayAvailable()) return hosts::window::RunWindow(&intro::ProgramEntry);
  if (hosts::terminal::TerminalAvailable()) return hosts::terminal::RunTerminal(&intro::ProgramEntry);
  std::fputs("zeltogram: needs a display (DISPLAY or WAYLAND_DISPLAY) or a terminal on standard input and output\n",
             stderr);
  return 69;
}
