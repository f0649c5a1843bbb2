// zeltogram: the intro on the host its options choose; by default a window when
// there is a display, otherwise the terminal it was started from. The options are
// the executable's: the intro itself gets an empty command line. Its files come
// from the working directory when that holds both, else from the installed data
// folder (hosts/shared/data_directory.h). The window host is a module loaded only
// when a window is tried (hosts/window/window_module.h): without it, or without
// SDL's libraries, zeltogram says so in one line and plays in the terminal.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "intro/program.h"
#include "hosts/shared/command_line.h"
#include "hosts/shared/data_directory.h"
#include "hosts/shared/exit_codes.h"
#include "hosts/shared/play_options.h"
#include "hosts/shared/stop_signals.h"
#include "hosts/shared/version.h"
#include "hosts/terminal/terminal_capabilities.h"
#include "hosts/terminal/terminal_host.h"
#include "hosts/window/window_loader.h"

namespace {

int unavailable(const char* why) {
  std::fprintf(stderr, "zeltogram: %s\n", why);
  return hosts::kUnavailableExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<hosts::PlayOptions> options = hosts::ParsePlayOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "zeltogram: %s\n%s", error.c_str(), hosts::PlayUsage());
    return hosts::kUsageExitCode;
  }
  if (options->help) {
    std::fputs(hosts::PlayHelp(), stdout);
    return 0;
  }
  if (options->version) {
    const std::string_view version = hosts::ProjectVersion();
    std::printf("zeltogram %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }

  const std::optional<hosts::terminal::PictureChoice> picture =
      hosts::terminal::ParsePictureChoice(options->terminal_picture);
  if (!picture) {
    std::fprintf(stderr, "zeltogram: --terminal takes kitty, sixel, truecolor, 256, 16, ascii or auto, not '%s'\n%s",
                 options->terminal_picture.c_str(), hosts::PlayUsage());
    return hosts::kUsageExitCode;
  }

  // A stop while the window's libraries load waits for the host's handlers.
  hosts::HoldStopSignals();
  using hosts::HostChoice;
  const hosts::ProgramRun run{&intro::ProgramEntry, hosts::DefaultDosDirectory(intro::kProgramFiles)};
  // Why the display named could not show a window; empty when none was named.
  std::string no_window;
  if (options->host != HostChoice::kTerminal && hosts::window::DisplayNamed()) {
    if (const hosts::window::WindowModule* module = hosts::window::LoadWindowModule(no_window)) {
      if (int exit_code = 0; module->play(run, *options, no_window, exit_code)) return exit_code;
    }
  }
  if (options->host == HostChoice::kWindow) {
    const std::string why = no_window.empty() ? "no display can be opened (DISPLAY or WAYLAND_DISPLAY)" : no_window;
    return unavailable(("--host window: " + why).c_str());
  }
  if (!no_window.empty()) std::fprintf(stderr, "zeltogram: not playing in a window: %s\n", no_window.c_str());
  if (hosts::terminal::TerminalAvailable()) {
    return hosts::terminal::RunTerminal(run, *picture);
  }
  if (options->host == HostChoice::kTerminal) {
    return unavailable("--host terminal: standard input and output are not both a terminal");
  }
  if (!no_window.empty()) {
    return unavailable("needs a display that can show a window, or a terminal on standard input and output");
  }
  return unavailable("needs a display (DISPLAY or WAYLAND_DISPLAY) or a terminal on standard input and output");
}
