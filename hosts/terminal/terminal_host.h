// The terminal host: the intro in the text terminal it was started from, the
// picture drawn with colour characters, keys read from the terminal.
#pragma once

#include <string>

namespace hosts::terminal {

// Standard input and standard output are both terminals. Called by main to
// choose this host.
bool TerminalAvailable();

// Runs the program on the terminal host (hosts::RunOnHost) with dos_directory as
// the DOS current directory and returns its exit code. While mode 13h is set the terminal shows the picture, one
// frame per VGA refresh (70.086 Hz), and its keys reach the keyboard; the
// terminal is given back as it was however the program ends. Called by main,
// with TerminalAvailable() true.
int RunTerminal(int (*program)(), const std::string& dos_directory);

}  // namespace hosts::terminal
