// The host: what shows the emulated PC to a person (a window, a terminal) or to a
// script (headless capture). One interface, several back ends chosen by the
// executable; the platform calls it, the program never does.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

class Host {
 public:
  virtual ~Host() = default;

  // The video BIOS has set a mode: 13h opens the picture, a text mode closes it.
  virtual void VideoModeChanged(std::uint8_t mode);

  // A frame point of the scroll loop: 0 when the loop is entered, n after the n-th
  // drawn frame. The host presents the frame, paces, and queues host key events
  // with the keyboard controller; the platform delivers them right after.
  virtual void FramePoint(std::uint32_t frame);

  // Text the program writes to its console; by default it goes to standard output.
  virtual void ConsoleOutput(std::string_view text);

  // The console was cleared: on a terminal, an ANSI clear and home.
  virtual void ConsoleCleared();

  // The run time has finished the program (exit hook run, report written).
  virtual void ProgramEnded(int exit_code);
};

// The host in use; a plain Host (no picture, console to standard output) until a
// back end installs itself. The host outlives every program run on it.
Host& CurrentHost();
void SetHost(Host* host);

}  // namespace platform
