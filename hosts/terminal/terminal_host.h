// The terminal host: the intro in the text terminal it was started from, the
// picture drawn with colour characters, keys read from the terminal.
#pragma once

namespace hosts::terminal {

// Standard input and standard output are both terminals. Called by main to
// choose this host.
bool TerminalAvailable();

// Runs the program (which runs itself through the run time and returns its exit
// code) on a fresh machine with the terminal host installed, and returns the
// program's exit code. While mode 13h is set the terminal shows the picture, one
// frame per VGA refresh (70.086 Hz), and its keys reach the keyboard; the
// terminal is given back as it was however the program ends. Called by main,
// with TerminalAvailable() true.
int RunTerminal(int (*program)());

}  // namespace hosts::terminal
