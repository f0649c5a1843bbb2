// zeltogram's command line: which host shows the intro, --help and --version. The
// options belong to the executable; the program itself still gets none.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "hosts/shared/beam_profile.h"
#include "hosts/shared/command_line.h"
#include "hosts/shared/frame_pacer.h"
#include "hosts/shared/whole_scale.h"

namespace hosts {

enum class HostChoice {
  kAuto,      // a window when a display is usable, else the terminal
  kWindow,
  kTerminal,
};

struct PlayOptions {
  HostChoice host = HostChoice::kAuto;
  // --terminal: the terminal host's picture as named (kitty, sixel, truecolor, 256,
  // ascii, auto); empty when not given. The terminal host reads the name.
  std::string terminal_picture;
  // --look: how the window draws the picture.
  Look look = Look::kSharp;
  // The window's --scale, --pace, --fullscreen and --size (0 x 0 when not given).
  Scale scale = Scale::kSharp;
  Pace pace = Pace::kSmooth;
  bool fullscreen = false;
  int window_width = 0;
  int window_height = 0;
  bool help = false;
  bool version = false;
};

// Reads argv[1..]; on a command line it cannot parse, returns nullopt with a
// one-line message in error. Called by zeltogram's main.
std::optional<PlayOptions> ParsePlayOptions(int argc, const char* const* argv, std::string& error);

// The synopsis, printed to standard error after a parse error.
const char* PlayUsage();

// The synopsis and what each option does, printed by --help.
const char* PlayHelp();

// The options zeltogram accepts, for the shell completions made from them.
std::span<const AcceptedOption> PlayAcceptedOptions();

}  // namespace hosts
