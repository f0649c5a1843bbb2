// The terminal host: the intro in the text terminal it was started from, the
// picture drawn with the best the terminal offers (kitty graphics, sixel, colour
// characters), keys read from the terminal.
#pragma once

#include "hosts/shared/host_run.h"
#include "hosts/terminal/terminal_capabilities.h"

namespace hosts::terminal {

// Standard input and standard output are both terminals. Called by main to
// choose this host.
bool TerminalAvailable();

// Runs the program on the terminal host (hosts::RunOnHost) with run's folder as
// the DOS current directory and returns its exit code. First asks the terminal
// what it can show (ProbeTerminal) and picks the picture mode: choice, or when
// that is kAuto the environment variable ZELTOGRAM_TERMINAL, or the best the
// terminal can show. While mode 13h is set the terminal shows the picture, at most
// one frame per VGA refresh (70.086 Hz) and only once it has taken the last, and
// its keys reach the keyboard, but for F12, which keeps the frame in two files (the
// lines naming them wait for the end when standard error is the terminal); SIGINT,
// SIGTERM, SIGHUP and the loss of the
// terminal end the program through its own shutdown, a second signal at once; the
// terminal is given back as it was however the program ends. Called by main, with
// TerminalAvailable() true; a command-line option for the mode reaches choice
// through ParsePictureChoice.
int RunTerminal(const ProgramRun& run, PictureChoice choice = PictureChoice::kAuto);

}  // namespace hosts::terminal
