/*
 * Turns the command line into a PlayOptions and holds the usage and help texts. ParseCommandLine
 * matches the arguments against the table of accepted options; ParsePlayOptions then walks the
 * result in order, checks values and fills in fields over the defaults. The first value refused
 * there ends the parse with no options and a one-line message in error. The table, the branches
 * that read it and the two texts name the same options and have to change together.
 */
#include "hosts/shared/play_options.h"

#include <array>
#include <string>

#include "hosts/shared/command_line.h"

namespace hosts {
namespace {

// A name added here needs its own branch in ParsePlayOptions, whose last branches take whatever is
// left as --host.
constexpr std::array kAccepted = {
    AcceptedOption{.name = "host", .takes_value = true},
    AcceptedOption{.name = "terminal", .takes_value = true, .values = "kitty|sixel|truecolor|256|16|ascii|auto"},
    AcceptedOption{.name = "look", .takes_value = true},
    AcceptedOption{.name = "scale", .takes_value = true},
    AcceptedOption{.name = "pace", .takes_value = true},
    AcceptedOption{.name = "fullscreen"},
    AcceptedOption{.name = "size", .takes_value = true},
    AcceptedOption{.name = "help", .short_name = 'h'},
    AcceptedOption{.name = "version"},
};

// The --size message in ParsePlayOptions spells this limit out as 16384, and parse_size admits at
// most five digits; a change here touches both.
constexpr int kLargestWindowSide = 16384;

// "WxH", each side 1 to kLargestWindowSide, in decimal digits.
bool parse_size(const std::string& text, int& w, int& h) {
  const auto x = text.find('x');
  // The split is at the first small x: 800X600 is refused here, and 800x600x2 fails below because
  // its second part, 600x2, is not all digits.
  if (x == std::string::npos) return false;
  const auto side = [](const std::string& digits, int& value) {
    // These tests come before std::stoi, which throws on empty text or a number too large for int,
    // and accepts signs and leading spaces. Five digits reach 99999 at most, which fits. Leading
    // zeros count towards the five: 00800 gives 800, 000800 is refused.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    value = std::stoi(digits);
    return value >= 1 && value <= kLargestWindowSide;
  };
  // The width is stored before the height is checked, so 1600x0 leaves w at 1600 and returns
  // false; w and h hold a usable size only after true.
  return side(text.substr(0, x), w) && side(text.substr(x + 1), h);
}

}  // namespace

// PlayHelp opens with its own copy of these lines, so a new option goes into both.
const char* PlayUsage() {
  return "usage: zeltogram [--host window|terminal|auto] [--terminal PICTURE]\n"
         "                 [--look sharp|crt] [--scale sharp|whole] [--pace smooth|exact]\n"
         "                 [--fullscreen] [--size WxH]\n"
         "       zeltogram --help | --version\n";
}

// The smooth percentages are the display's rate over 70.086 times the refreshes a frame lasts: 60
// / 70.086 is 86 %, 144 / (2 x 70.086) is 103 %. The exit codes are written out as plain numbers
// and must follow exit_codes.h.
const char* PlayHelp() {
  return "usage: zeltogram [--host window|terminal|auto] [--terminal PICTURE]\n"
         "                 [--look sharp|crt] [--scale sharp|whole] [--pace smooth|exact]\n"
         "                 [--fullscreen] [--size WxH]\n"
         "       zeltogram --help | --version\n"
         "Plays the intro; a key that it counts (Esc, Space, a letter, ...) ends it.\n"
         "In a window, the text screen with the closing lines then stays until the\n"
         "next key or click; closing the window or a signal ends at once.\n"
         "  --host window    in a window; fails with exit code 69 without a display\n"
         "  --host terminal  in the terminal on standard input and output, in the best\n"
         "                   picture it offers (see --terminal); fails with exit code\n"
         "                   69 without one\n"
         "  --host auto      a window when a display is usable, else the terminal\n"
         "                   (the default)\n"
         "  --terminal PICTURE  the terminal's picture: kitty, sixel, truecolor, 256,\n"
         "                   16, ascii, or auto (found out by asking the terminal; the\n"
         "                   default, else ZELTOGRAM_TERMINAL)\n"
         "The window:\n"
         "  --look LOOK      the window's picture: sharp (the default), or crt, each\n"
         "                   line a pair of beam lines with a dark gap between, as a\n"
         "                   VGA monitor draws it (from 600 pixels high; said when\n"
         "                   lower). In the window the key left of 1 (` on a US\n"
         "                   keyboard), which the intro does not count, switches it\n"
         "  --scale sharp    the picture as large as fits at 4:3, each pixel sharp but\n"
         "                   for one blended line where two meet (the default)\n"
         "  --scale whole    every VGA pixel the same whole block, the shape nearest\n"
         "                   4:3 that fits, centred in black: 5 x 6 at 1600 x 1200,\n"
         "                   4 x 5 at 1280 x 1024, 3 x 4 at 960 x 800\n"
         "  --pace smooth    one frame per display refresh, every step of the scroll\n"
         "                   seen, at the display's speed: 86 % of the intro's at 60 Hz,\n"
         "                   107 % at 75 Hz, 86 % at 120 Hz (two refreshes a frame),\n"
         "                   103 % at 144 Hz (the default)\n"
         "  --pace exact     the intro's own 70.086 frames a second on any display, each\n"
         "                   refresh showing the frame current then: at 60 Hz one frame\n"
         "                   in seven is not shown, at 75 Hz one in fourteen is shown\n"
         "                   twice, at 120 Hz frames last 2, 2, 1 refreshes, at 144 Hz 2\n"
         "                   and about every 18th 3; where presents do not wait for the\n"
         "                   display (Xvfb, a hidden window) the clock paces both\n"
         "  --fullscreen     on the whole screen from the first frame (F11 switches)\n"
         "  --size WxH       the window's size as it opens (default: the largest of\n"
         "                   1600x1200, 1280x960 and 960x720 that fits the screen)\n"
         "  -h, --help       print this text and exit\n"
         "  --version        print the version and exit\n"
         "The files come from the working directory when it holds fnt.gfx and\n"
         "zelto1.gfx, else from <exe dir>/../share/zeltogram, else from the build\n"
         "tree's data folder.\n"
         "Exit code: the intro's own (0, or a run-time error number); 64 for a bad\n"
         "command line; 69 when the host cannot be shown; 1 when the window cannot\n"
         "be opened. See zeltogram(1).\n";
}

// The span views the static table, so it stays valid for the whole run.
std::span<const AcceptedOption> PlayAcceptedOptions() { return kAccepted; }

std::optional<PlayOptions> ParsePlayOptions(int argc, const char* const* argv, std::string& error) {
  const auto given = ParseCommandLine(argc, argv, kAccepted, error);
  if (!given) return std::nullopt;
  PlayOptions options;
  // Entries are applied in order, so if the list holds one option twice, the later value stands.
  for (const GivenOption& option : *given) {
    if (option.name == "help") {
      // The loop goes on after --help, so --help --pace slow is still an error.
      options.help = true;
    } else if (option.name == "version") {
      options.version = true;
    } else if (option.name == "terminal") {
      // Stored as given: unlike look, scale and pace, the picture's name is not checked in this
      // function.
      options.terminal_picture = option.value;
    } else if (option.name == "look") {
      if (!ParseLook(option.value, options.look)) {
        error = "--look takes sharp or crt, not '" + option.value + "'";
        return std::nullopt;
      }
    } else if (option.name == "scale") {
      if (!ParseScale(option.value, options.scale)) {
        error = "--scale takes sharp or whole, not '" + option.value + "'";
        return std::nullopt;
      }
    } else if (option.name == "pace") {
      if (!ParsePace(option.value, options.pace)) {
        error = "--pace takes smooth or exact, not '" + option.value + "'";
        return std::nullopt;
      }
    } else if (option.name == "fullscreen") {
      options.fullscreen = true;
    } else if (option.name == "size") {
      if (!parse_size(option.value, options.window_width, options.window_height)) {
        error = "--size takes WIDTHxHEIGHT, each 1 to 16384, not '" + option.value + "'";
        return std::nullopt;
      }
    } else if (option.value == "window") {
      // Only --host is left by now, so the value alone is tested.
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
