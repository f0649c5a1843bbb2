// The terminal as the terminal host borrows it: its saved settings, the raw input
// and alternate screen of the picture, and the signals that must give it back.
//
// Everything here is process-wide, as the terminal and signal dispositions are.
// Whatever way the process ends while the picture is up (the program leaving
// graphics, a run-time error, exit, a fatal or second stop signal, a stop), the
// terminal gets back the settings saved on entry, a shown cursor, default colours
// and its normal screen. Giving it back never waits long on a terminal that takes
// nothing: the bytes go out on a descriptor that does not block, with a bound.
#pragma once

#include <string_view>

namespace hosts::terminal {

// Called by RunTerminal before the program runs, and after it to put back the
// dispositions that were in force. SIGWINCH becomes a resize; SIGTSTP gives the
// terminal back before the process stops and SIGCONT reports the resume; the fatal
// signals give it back and end the process as they would have. A restore at
// process exit is registered once. The stop signals (SIGINT, SIGTERM, SIGHUP) are
// hosts::StopSignals', with GiveTerminalBack as its last words.
void InstallSignalHandlers();
void RemoveSignalHandlers();

// Called by the terminal host when mode 13h is set: saves the settings of the
// terminal on standard input, switches to raw input (no echo, no line editing,
// no signal keys: Ctrl+C arrives as a byte, a key like any other; reads never
// wait), the alternate screen, a hidden cursor, and clears it. False, and
// nothing changed, when standard input is no terminal.
bool EnterPictureScreen();

// Called by the terminal host at the first frame point after the process was
// continued: brings the picture screen back, whether SIGTSTP gave the terminal
// back before the stop or SIGSTOP stopped the process with the picture up.
bool ResumePictureScreen();

// Called by the terminal host when the picture ends: puts back exactly what
// EnterPictureScreen saved. Nothing to do when the picture screen is not up.
void LeavePictureScreen();

// The same, async-signal-safe: for a signal handler on its way to ending the process.
void GiveTerminalBack();

bool PictureScreenActive();

// Bytes written first when the picture screen is left, before the usual ones: what
// the renderer needs to take its picture away (at most 63 bytes; longer is cut).
// Called by the terminal host once it has chosen its renderer.
void SetLeaveSequence(std::string_view bytes);

// The descriptor the picture goes out on while the picture screen is up: the
// terminal opened afresh without blocking (standard output's open file is shared
// with the shell and keeps its mode), or standard output itself where the terminal
// cannot be opened by name. NonBlockingOutput says which.
int PictureOutput();
bool NonBlockingOutput();

// What the signals brought since the last call, each reported once. Called by
// the terminal host at frame points.
bool TakeResize();
bool TakeResumed();

struct TerminalSize {
  int columns = 80;
  int rows = 24;
  int pixel_width = 0;  // the text area in pixels, 0 when the kernel does not know
  int pixel_height = 0;
};

// The size of the terminal on standard output; 80 x 24 when it cannot tell.
TerminalSize QueryTerminalSize();

}  // namespace hosts::terminal
