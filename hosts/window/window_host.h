// The window host: the intro in a desktop window through SDL2, its frames paced by
// the display or the VGA clock and the host's keys fed to the emulated keyboard;
// the console text goes to the terminal the program was started from.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/shared/beam_profile.h"
#include "hosts/shared/exit_codes.h"
#include "hosts/shared/host_run.h"
#include "platform/host.h"
#include "hosts/shared/frame_pacer.h"
#include "hosts/shared/whole_scale.h"
#include "hosts/window/display_start.h"
#include "hosts/window/picture_geometry.h"
#include "hosts/window/present_pacing.h"
#include "hosts/window/window_presenter.h"

namespace hosts::window {

class WindowHost;

// The key that cycles the looks in the window: the one left of 1 (` on a US
// keyboard), which the intro does not count; like the screenshot key it never
// reaches the program.
inline constexpr int kLookKey = 0x35;  // HID usage, SDL_SCANCODE_GRAVE

// What zeltogram's command line asks of the window (--scale, --pace, --fullscreen,
// --size).
struct WindowOptions {
  Scale scale = Scale::kSharp;
  Pace pace = Pace::kSmooth;   // with vsync; the clock paces at the exact pace anyway
  bool fullscreen = false;     // on the whole screen from the first frame, as after F11
  Size size{};                 // when it opens; empty for DefaultWindowSize
};

// Runs the program on host (hosts::RunOnHost) with run's folder as the DOS current
// directory and returns its exit code; kNoWindowExitCode, with the reason on standard
// error, when the window cannot be opened. Called by main with the host that
// StartOnDisplay gave and the window's options, and by tests.
int RunWindow(const ProgramRun& run, WindowHost& host, const WindowOptions& options = {});

// One at a time: SDL's video and the process's signal handlers are global.
class WindowHost final : public platform::Host {
 public:
  // Starts SDL's video on whatever driver SDL picks (tests use its dummy one), tried
  // again for up to display_retry (StartSdlVideo), and installs the stop signal
  // handlers (StopSignals).
  explicit WindowHost(std::chrono::milliseconds display_retry = {});
  // Closes the window if one is open, stops SDL and restores the signal handlers.
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Whether SDL's video started; if not, why.
  bool Started() const;
  // Whether a stop signal has come (StopSignals).
  bool StopAsked() const;
  const std::string& StartError() const;
  // SDL's video driver, "" when it did not start.
  std::string VideoDriver() const;

  // How an open window is drawn (window_test_seam.h tells which).
  using Presentation = hosts::window::Presentation;
  // The options for the windows opened from now on.
  void SetOptions(const WindowOptions& options);
  // The look the picture is drawn in: sharp (the default) or crt, set before the
  // run by main (--look) and cycled in the window by kLookKey.
  void UseLook(Look look);

  // Mode 13h opens the window, drawn by the renderer when it is a graphics card's
  // and into the window's surface otherwise (a software rasteriser, as on a machine
  // or X server without one, would cost a core for what the processor does in a
  // few per cent); ZELTOGRAM_PRESENT=surface or renderer chooses instead. With the
  // renderer, a run of blank presents tells whether vsync really waits. A text mode
  // shows the text screen in the window, as the monitor did when the intro put the
  // screen back, or closes the window when the intro was ended from outside. When
  // the window cannot be opened, the program's run ends at once (RunWindow returns
  // kNoWindowExitCode); after a stop signal, none opens and the intro ends at its
  // first frame point.
  void VideoModeChanged(std::uint8_t mode) override;
  // Shows what changed of the frame (nothing when nothing did), paces, then takes
  // the host's events: keys become scan codes queued with the keyboard controller
  // (KeyPath); F11 switches full screen; F12 keeps the frame in two files and never
  // reaches the keyboard (hosts/shared/screenshot); a request to close the window, the window
  // destroyed by another client, the display's connection lost, or SIGINT, SIGTERM
  // or SIGHUP, becomes Esc going down, once, so the intro ends through its own
  // shutdown. Frame point 0 shows the picture as it stands.
  void FramePoint(std::uint32_t frame) override;
  // Console text goes to standard output, and to the text screen while it shows.
  void ConsoleOutput(std::string_view text) override;
  void ConsoleCleared() override;
  // With the text screen shown, waits for the next key (not the window's own
  // keys: F11, the screenshot key, kLookKey), a click, the window closed or lost,
  // or a stop signal; then closes the window. Without it (a run-time error that
  // left the mode in 13h, an ending from outside), closes the window at once.
  void ProgramEnded(int exit_code) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  friend class WindowHostSeam;
};

}  // namespace hosts::window
