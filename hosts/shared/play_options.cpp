#include "hosts/shared/play_options.h"

#include <array>

#include "hosts/shared/command_line.h"

namespace hosts {
namespace {

constexpr std::array kAccepted = {
    AcceptedOption{.name = "host", .takes_value = true},
    AcceptedOption{.name = "terminal", .takes_value = true},
    AcceptedOption{.name = "look", .takes_value = true},
    AcceptedOption{.name = "help", .short_name = 'h'},
    AcceptedOption{.name = "version"},
};

}  // namespace

const char* PlayUsage() {
  return "usage: zeltogram [--host window|terminal|auto] [--terminal PICTURE]\n"
         "                 [--look sharp|crt]\n"
         "       zeltogram --help | --version\n";
}

const char* PlayHelp() {
  return "usage: zeltogram [--host window|terminal|auto] [--terminal PICTURE]\n"
         "                 [--look sharp|crt]\n"
         "       zeltogram --help | --version\n"
         "Plays the intro; a key that it counts (Esc, Space, a letter, ...) ends it.\n"
         "In a window, the text screen with the closing lines then stays until the\n"
         "next key or click; closing the window or a signal ends at once.\n"
         "  --host window    in a window; fails with exit code 69 without a display\n"
         "  --host terminal  in the terminal on standard input and output, in colour\n"
         "                   half blocks; fails with exit code 69 without one\n"
         "  --host auto      a window when a display is usable, else the terminal\n"
         "                   (the default)\n"
         "  --terminal PICTURE  the terminal's picture: kitty, sixel, truecolor, 256,\n"
         "                   16, ascii, or auto (found out by asking the terminal; the\n"
         "                   default, else ZELTOGRAM_TERMINAL)\n"
         "  --look LOOK      the window's picture: sharp (the default), or crt, each\n"
         "                   line a pair of beam lines with a dark gap between, as a\n"
         "                   VGA monitor draws it (from 600 pixels high; said when\n"
         "                   lower). In the window the key left of 1 (` on a US\n"
         "                   keyboard), which the intro does not count, switches it\n"
         "  -h, --help       print this text and exit\n"
         "  --version        print the version and exit\n"
         "The files come from the working directory when it holds fnt.gfx and\n"
         "zelto1.gfx, else from <exe dir>/../share/zeltogram, else from the build\n"
         "tree's data folder.\n"
         "Exit code: the intro's own (0, or a run-time error number); 64 for a bad\n"
         "command line; 69 when the host cannot be shown; 1 when the window cannot\n"
         "be opened. See zeltogram(1).\n";
}

std::optional<PlayOptions> ParsePlayOptions(int argc, const char* const* argv, std::string& error) {
  const auto given = ParseCommandLine(argc, argv, kAccepted, error);
  if (!given) return std::nullopt;
  PlayOptions options;
  for (const GivenOption& option : *given) {
    if (option.name == "help") {
      options.help = true;
    } else if (option.name == "version") {
      options.version = true;
    } else if (option.name == "terminal") {
      options.terminal_picture = option.value;
    } else if (option.name == "look") {
      if (!ParseLook(option.value, options.look)) {
        error = "--look takes sharp or crt, not '" + option.value + "'";
        return std::nullopt;
      }
    } else if (option.value == "window") {
      options.host = HostChoice::kWindow;
    } else if (option.value == "terminal") {
      options.host = HostChoice::kTerminal;
    } else if (option.value == "auto") {
      options.host = HostChoice::kAuto;
    } else {
      error = "--host takes window, terminal or auto, not '" + option.value + "'";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace hosts
