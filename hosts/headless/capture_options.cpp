#include "hosts/headless/capture_options.h"

#include <charconv>
#include <string_view>

namespace hosts::headless {
namespace {

template <class T>
bool parse_number(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

bool parse_hex_byte(std::string_view text, std::uint8_t& value) {
  if (text.size() != 2) return false;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + 2, v, 16);
  if (ec != std::errc{} || end != text.data() + 2) return false;
  value = static_cast<std::uint8_t>(v);
  return true;
}

// "F:REST": the frame point and what follows the first colon.
bool split_frame(std::string_view text, std::uint32_t& frame, std::string_view& rest) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  rest = text.substr(colon + 1);
  return parse_number(text.substr(0, colon), frame);
}

bool parse_key(std::string_view text, KeyAt& key) {
  std::string_view bytes;
  if (!split_frame(text, key.frame, bytes) || bytes.empty()) return false;
  for (;;) {
    const auto comma = bytes.find(',');
    std::uint8_t b = 0;
    if (!parse_hex_byte(bytes.substr(0, comma), b)) return false;
    key.bytes.push_back(b);
    if (comma == std::string_view::npos) return true;
    bytes.remove_prefix(comma + 1);
  }
}

}  // namespace

const char* CaptureUsage() {
  return "usage: zeltogram-capture [--dir DIR] [--heap BYTES] [--frames N] [--key F:BYTES]...\n"
         "                         [--shot F:FILE]... [--gif FILE [--gif-from F] [--gif-to G]]\n"
         "                         [--text FILE] [--stats] [--keymap]\n"
         "Runs the intro with no window and no pacing. Frame point 0 is the start of the\n"
         "scroll, frame point F the moment after the F-th drawn frame.\n"
         "  --dir DIR        read fnt.gfx and zelto1.gfx from DIR\n"
         "  --heap BYTES     size of the heap (default 524288, at most 16777216)\n"
         "  --frames N       hold Esc from frame point N on (default 1000)\n"
         "  --key F:BYTES    deliver scan code set 1 bytes (hex, comma-separated) at F\n"
         "  --shot F:FILE    write the screen at F as a 320x200 indexed PNG\n"
         "  --gif FILE       write frames --gif-from F (default 1) to --gif-to G\n"
         "                   (default F + 139) as an animated GIF\n"
         "  --text FILE      write the 80x25 text screen at the end\n"
         "  --stats          print exit=, video_mode=, cursor=, vector9_restored=,\n"
         "                   frames=, fps= and dir= lines on standard error at the end\n"
         "  --keymap         print the SDL scancode to scan code set 1 table and exit\n"
         "Without --dir the files come from the working directory when it holds both,\n"
         "else from <exe dir>/../share/zeltogram, else from the build tree's data folder.\n"
         "Exit code: the intro's own (0, or a run-time error number); 64 for a bad\n"
         "command line. See zeltogram-capture(1).\n";
}

std::optional<CaptureOptions> ParseCaptureOptions(int argc, const char* const* argv, std::string& error) {
  CaptureOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--keymap") {
      options.keymap = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--dir") {
      if (!value(v)) return std::nullopt;
      options.dir = std::string(v);
    } else if (arg == "--heap") {
      if (!value(v)) return std::nullopt;
      if (!parse_number(v, options.heap_size) || options.heap_size > 16u * 1024 * 1024) {
        error = "--heap takes a number of bytes up to 16777216, not '" + std::string(v) + "'";
        return std::nullopt;
      }
    } else if (arg == "--frames") {
      if (!value(v)) return std::nullopt;
      if (!parse_number(v, options.frames)) {
        error = "--frames takes a frame number, not '" + std::string(v) + "'";
        return std::nullopt;
      }
    } else if (arg == "--key") {
      if (!value(v)) return std::nullopt;
      KeyAt key;
      if (!parse_key(v, key)) {
        error = "--key takes F:BYTES with two-digit hex bytes separated by commas, not '" + std::string(v) + "'";
        return std::nullopt;
      }
      options.keys.push_back(std::move(key));
    } else if (arg == "--shot") {
      if (!value(v)) return std::nullopt;
      ShotAt shot;
      std::string_view file;
      if (!split_frame(v, shot.frame, file) || file.empty()) {
        error = "--shot takes F:FILE, not '" + std::string(v) + "'";
        return std::nullopt;
      }
      shot.file = std::string(file);
      options.shots.push_back(std::move(shot));
    } else if (arg == "--gif") {
      if (!value(v)) return std::nullopt;
      options.gif = std::string(v);
    } else if (arg == "--gif-from" || arg == "--gif-to") {
      if (!value(v)) return std::nullopt;
      std::uint32_t n = 0;
      if (!parse_number(v, n) || n == 0) {
        error = std::string(arg) + " takes a frame number from 1, not '" + std::string(v) + "'";
        return std::nullopt;
      }
      (arg == "--gif-from" ? options.gif_from : options.gif_to.emplace()) = n;
    } else if (arg == "--text") {
      if (!value(v)) return std::nullopt;
      options.text = std::string(v);
    } else {
      error = "unknown option '" + std::string(arg) + "'";
      return std::nullopt;
    }
  }
  if (options.gif_to && *options.gif_to < options.gif_from) {
    error = "--gif-to must not come before --gif-from";
    return std::nullopt;
  }
  return options;
}

}  // namespace hosts::headless
