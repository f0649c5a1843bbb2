// The window host: the intro in a desktop window through SDL2, its frames paced by
// the display or the VGA clock and the host's keys fed to the emulated keyboard;
// the console text goes to the terminal the program was started from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host.h"
#include "hosts/window/present_pacing.h"

namespace hosts::window {

// True when SDL's video starts on a real display, not on its dummy or offscreen
// drivers. Starts SDL and stops it again; called by main to choose a host.
bool DisplayAvailable();

// Runs the program on a WindowHost (hosts::RunOnHost) with dos_directory as the
// DOS current directory and returns its exit code. When SDL's video cannot start,
// writes why to standard error and returns 1 without running the program. Called
// by main.
int RunWindow(int (*program)(), const std::string& dos_directory);

// One at a time: SDL's video and the process's signal handlers are global.
class WindowHost final : public platform::Host {
 public:
  // Starts SDL's video and installs the SIGINT and SIGTERM handlers (StopSignals).
  WindowHost();
  // Closes the window if one is open, stops SDL and restores the signal handlers.
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Whether SDL's video started; if not, why.
  bool Started() const;
  const std::string& StartError() const;

  // Whether the window is open: from the change to mode 13h to the change back to
  // a text mode or the end of the program.
  bool WindowOpen() const;
  const Pacing& CurrentPacing() const;

  // Mode 13h opens the window (shown at once, then a run of blank presents tells
  // whether vsync really waits); a text mode closes it.
  void VideoModeChanged(std::uint8_t mode) override;
  // Shows the frame, paces, then takes the host's events: keys become scan codes
  // queued with the keyboard controller; a request to close the window, or SIGINT
  // or SIGTERM, becomes Esc going down, once, so the intro ends through its own
  // shutdown. Frame point 0 shows the picture as it stands.
  void FramePoint(std::uint32_t frame) override;
  // Closes the window, also on a run-time error that left the mode in 13h.
  void ProgramEnded(int exit_code) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hosts::window
