/*
 * Turns the command line into a CaptureOptions, or into an error text and no value.
 * ParseCaptureOptions walks the arguments once, left to right, and hands number, key and shot
 * texts to small parsers that report only success or failure; the option's own branch words the
 * message. Parsing stops at the first fault. Each --key or --shot adds an entry, while repeating
 * another option that takes a value replaces the earlier one.
 */
#include "platform/headless/capture_options.h"

#include <charconv>
#include <string_view>

namespace platform::headless {
namespace {

template <class T>
bool parse_number(std::string_view text, T& value) {
  // The end test refuses trailing text: "12x" stops at the x and fails, though value already holds
  // 12, so callers must drop it on false.
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

bool parse_hex_byte(std::string_view text, std::uint8_t& value) {
  // Exactly two digits pass: "1C" gives 28, while "C" and "01C" fail here and "0x" fails at the
  // end test.
  if (text.size() != 2) return false;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + 2, v, 16);
  if (ec != std::errc{} || end != text.data() + 2) return false;
  value = static_cast<std::uint8_t>(v);
  return true;
}

// "F:REST": the frame point and what follows the first colon.
bool split_frame(std::string_view text, std::uint32_t& frame, std::string_view& rest) {
  // Only the first colon splits, so "5:a:b" gives frame 5 and the rest "a:b".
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
    // Without a comma, substr takes all that is left. "1E,9E" gives two bytes; a trailing comma
    // leaves an empty piece, which is refused.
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
         "The intro reads fnt.gfx and zelto1.gfx from --dir DIR; without it, from the\n"
         "working directory when it holds both, else from <exe dir>/../share/zeltogram,\n"
         "else from the data folder of the build tree. --stats names the folder (dir=).\n"
         "See zeltogram-capture(1).\n";
}

std::optional<CaptureOptions> ParseCaptureOptions(int argc, const char* const* argv, std::string& error) {
  CaptureOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Steps i past the value, so the loop does not read it as an option. The value is taken as it
    // stands: "--dir --stats" names a folder "--stats".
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
      // Parsing goes on after this, so a faulty argument later still gives an error.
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
      // Frame point 0 comes before the first drawn frame, so a GIF bound starts at 1. gif_to stays
      // empty unless its option is given.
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
  // Checked after the loop because the two bounds may come in either order; equal bounds pass.
  if (options.gif_to && *options.gif_to < options.gif_from) {
    error = "--gif-to must not come before --gif-from";
    return std::nullopt;
  }
  return options;
}

}  // namespace platform::headless
