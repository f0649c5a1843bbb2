// The terminal as the terminal host borrows it: its saved settings, the raw input
// and alternate screen of the picture, and the signals that must give it back.
//
// Everything here is process-wide, as the terminal and signal dispositions are.
// Whatever way the process ends from the start-up questions on (the program leaving
// graphics, a run-time error, exit, a fatal or second stop signal, a stop), the
// terminal gets back the settings saved before they were first changed, a shown cursor, default colours
// and its normal screen. Giving it back never waits long on a terminal that takes
// nothing: the bytes go out on a descriptor that does not block, with a bound.
#pragma once

#include <cstddef>
#include <string_view>

namespace hosts::terminal {

// Called by RunTerminal before the terminal is first changed (before the start-up
// questions), and after the program to put back the dispositions that were in
// force. SIGPIPE is ignored: a failed write is a lost terminal. SIGWINCH becomes a
// resize; SIGTSTP gives the terminal back before the process stops and SIGCONT
// reports the resume; the fatal signals give it back and end the process as they
// would have. A restore at process exit is registered once. The stop signals
// (SIGINT, SIGTERM, SIGHUP) are hosts::StopSignals', with GiveTerminalBack as its
// last words, installed by RunTerminal before this.
void InstallSignalHandlers();
void RemoveSignalHandlers();

// Called by ProbeTerminal before it asks the terminal anything: saves the settings
// of the terminal on standard input, once, as the ones to give back, and turns
// echo and line editing off (answers are neither shown nor held back until a
// newline; signal keys still signal). They stay off until the picture screen
// takes over or the terminal is given back, so a late answer is never echoed.
// False when standard input is no terminal.
bool BorrowTerminal();

// Called by the terminal host when mode 13h is set: saves the settings of the
// terminal on standard input (unless BorrowTerminal has), switches to raw input (no echo, no line editing,
// no signal keys: Ctrl+C arrives as a byte, a key like any other; reads never
// wait), the alternate screen, a hidden cursor, and clears it. False, and
// nothing changed, when standard input is no terminal.
bool EnterPictureScreen();

// Called by the terminal host at the first frame point after the process was
// continued: brings the picture screen back, whether SIGTSTP gave the terminal
// back before the stop or SIGSTOP stopped the process with the picture up.
bool ResumePictureScreen();

// Called by the terminal host when the picture ends: puts back exactly what
// BorrowTerminal or EnterPictureScreen saved. Nothing to do when nothing was
// changed.
void LeavePictureScreen();

// The same, async-signal-safe: for a signal handler on its way to ending the process.
void GiveTerminalBack();

bool PictureScreenActive();

// Bytes written first when the picture screen is left, before the usual ones: what
// the renderer needs to take its picture away (at most 63 bytes; longer is cut).
// With keyboard_protocol the picture screen also pushes the kitty keyboard flags
// for every key's presses and releases on entry, and pops them on leaving. Called
// by the terminal host once it has chosen its renderer.
void SetLeaveSequence(std::string_view bytes, bool keyboard_protocol = false);

// What ends the escape sequence, control string and synchronized update a frame
// partly written leaves open; empty when it leaves none. Fed the bytes as they are
// written, in order.
class OpenSequences {
 public:
  void Feed(std::string_view bytes);
  std::string_view Closing() const;
  void Reset() { *this = OpenSequences(); }

 private:
  enum class State : unsigned char { kGround, kEscape, kCsi, kString, kStringEscape };
  State state_ = State::kGround;
  char csi_[8]{};
  std::size_t csi_size_ = 0;
  bool synchronized_ = false;
};

// What leaving the picture screen writes first (OpenSequences::Closing, at most 15
// bytes), because a frame is partly written; empty when none is. Only then: the
// same bytes where nothing is open are errors to the terminal.
void SetFrameOpen(std::string_view closing);

// Writes bytes to the terminal, waiting at most as long as giving the terminal back
// does for a terminal that takes nothing; false when they did not all go. For what
// must not hang the process: the questions, the closing lines once it was asked to
// stop.
bool WriteWithin(std::string_view bytes);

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

// The size of the terminal on standard output, as the kernel has it; 80 x 24 when
// it cannot tell, or says 0 x 0 (a size nobody set).
TerminalSize QueryTerminalSize();

}  // namespace hosts::terminal
