/*
 * Turns the capture tool's command line into a CaptureOptions and holds the usage text that
 * describes it. ParseCaptureOptions has ParseCommandLine split the arguments by the kAccepted
 * table, then walks the result option by option, reading values with the small text parsers above
 * it. Checks that involve two options wait until that walk is done, so the order on the command
 * line does not matter to them. The first problem found ends the parse with a message and no
 * options. GifLastFrame and ApngLastFrame work on the finished options and supply the end of a
 * range that was given none.
 */
#include "hosts/headless/capture_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string_view>

#include "hosts/shared/command_line.h"

namespace hosts::headless {
namespace {

// The largest heap the capture tool will make, far beyond what the program needs.
constexpr std::uint32_t kMaxHeapSize = 16u * 1024 * 1024;

// The names must match the strings compared in ParseCaptureOptions. An option with a value that is
// added here but gets no branch there falls into the last else, where it is read as a frame number
// and stored as the end of the video.
constexpr std::array kAccepted = {
    AcceptedOption{.name = "dir", .takes_value = true},
    AcceptedOption{.name = "heap", .takes_value = true},
    AcceptedOption{.name = "key", .takes_value = true},
    AcceptedOption{.name = "frames", .takes_value = true},
    AcceptedOption{.name = "shot", .takes_value = true},
    AcceptedOption{.name = "shot-size", .takes_value = true},
    AcceptedOption{.name = "gif", .takes_value = true},
    AcceptedOption{.name = "gif-from", .takes_value = true},
    AcceptedOption{.name = "gif-to", .takes_value = true},
    AcceptedOption{.name = "video", .takes_value = true},
    AcceptedOption{.name = "video-from", .takes_value = true},
    AcceptedOption{.name = "video-to", .takes_value = true},
    AcceptedOption{.name = "video-size", .takes_value = true},
    AcceptedOption{.name = "video-look", .takes_value = true},
    AcceptedOption{.name = "video-rate", .takes_value = true},
    AcceptedOption{.name = "video-codec", .takes_value = true},
    AcceptedOption{.name = "video-manifest", .takes_value = true},
    AcceptedOption{.name = "apng", .takes_value = true},
    AcceptedOption{.name = "apng-from", .takes_value = true},
    AcceptedOption{.name = "apng-to", .takes_value = true},
    AcceptedOption{.name = "text", .takes_value = true},
    AcceptedOption{.name = "stats"},
    AcceptedOption{.name = "keymap"},
    AcceptedOption{.name = "help", .short_name = 'h'},
    AcceptedOption{.name = "version"},
};

// Reads a whole text as one decimal number, with no blanks or plus sign allowed. value may be
// changed even when the result is false: "12x" stores 12 and then fails on the x. The callers here
// drop what they were filling on failure, so that does not show.
template <class T>
bool parse_number(std::string_view text, T& value) {
  // An empty number turns up when a frame point is left out, as in ":1c".
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: ec catches text that is no number or does not fit T, such as 4294967296
  // for 32 bits, while end catches anything left over after the digits.
  return ec == std::errc{} && end == text.data() + text.size();
}

// Takes exactly two hex digits, in either case and without a prefix. A single "1" fails on its
// length, and "0x" fails because the conversion stops at the x after one digit.
bool parse_hex_byte(std::string_view text, std::uint8_t& value) {
  if (text.size() != 2) return false;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + 2, v, 16);
  if (ec != std::errc{} || end != text.data() + 2) return false;
  // Two hex digits come to at most 255, so the cast loses nothing.
  value = static_cast<std::uint8_t>(v);
  return true;
}

// "F:REST": the frame point and what follows the first colon.
bool split_frame(std::string_view text, std::uint32_t& frame, std::string_view& rest) {
  // The first colon ends the frame number, so a file name may hold colons itself: "10:a:b.png"
  // gives frame 10 and "a:b.png".
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  // rest points into text and lives no longer than it does. With nothing after the colon it is
  // empty, which is not refused here; both callers test for that themselves.
  rest = text.substr(colon + 1);
  return parse_number(text.substr(0, colon), frame);
}

// Reads "F:BYTES": "100:1c,9c" gives frame point 100 and the bytes 0x1C and 0x9C in that order.
// Bytes are appended, so key must come in empty, and after a failure it may hold the bytes read
// before the bad one.
bool parse_key(std::string_view text, KeyAt& key) {
  std::string_view bytes;
  if (!split_frame(text, key.frame, bytes) || bytes.empty()) return false;
  for (;;) {
    const auto comma = bytes.find(',');
    std::uint8_t b = 0;
    // For the last byte comma is npos, and substr then takes all that is left.
    if (!parse_hex_byte(bytes.substr(0, comma), b)) return false;
    key.bytes.push_back(b);
    if (comma == std::string_view::npos) return true;
    // After a trailing comma, as in "1c,", this leaves an empty text, which the next pass refuses
    // as a byte.
    bytes.remove_prefix(comma + 1);
  }
}

// The frame number from first on that lies count - 1 frames later, held at the
// largest frame number rather than wrapping.
std::uint32_t last_of(std::uint32_t first, std::uint32_t count) {
  // The sum is made in 64 bits so that it cannot wrap. From frame 10 a count of 140 ends at 149;
  // from 4294967200 it would end at 4294967339 and is held at 4294967295.
  const std::uint64_t last = std::uint64_t{first} + count - 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(last, std::numeric_limits<std::uint32_t>::max()));
}

// Options that only shape an output: each needs that output on the command line.
struct Dependent {
  // Both names are written without the leading dashes, as they are compared with the names
  // ParseCommandLine gives back.
  const char* option;
  const char* output;
};
// A new option that only shapes the GIF, the animated PNG or the video belongs here too, otherwise
// it is accepted without its output and has no effect.
constexpr Dependent kDependents[] = {
    {"video-from", "video"},     {"video-to", "video"},    {"video-size", "video"}, {"video-rate", "video"},
    {"video-look", "video"},     {"video-codec", "video"}, {"video-manifest", "video"},
    {"gif-from", "gif"},         {"gif-to", "gif"},        {"apng-from", "apng"},   {"apng-to", "apng"},
};

}  // namespace

// The heap's default and limit are put in from their constants and follow them by themselves. The
// other defaults, such as 1000 frames, F + 139 and F + 279, are plain text and have to be changed
// by hand along with the values they describe.
std::string CaptureUsage() {
  return std::string("usage: zeltogram-capture [--dir DIR] [--heap BYTES] [--frames N] [--key F:BYTES]...\n"
         "                         [--shot F:FILE]... [--shot-size WxH]\n"
         "                         [--gif FILE [--gif-from F] [--gif-to G]]\n"
         "                         [--apng FILE [--apng-from F] [--apng-to G]]\n"
         "                         [--video FILE [--video-from F] [--video-to G]\n"
         "                          [--video-size WxH] [--video-rate R]\n"
         "                          [--video-look sharp|crt] [--video-codec x264|av1]\n"
         "                          [--video-manifest FILE]]\n"
         "                         [--text FILE] [--stats]\n"
         "       zeltogram-capture --keymap | --help | --version\n"
         "Runs the intro with no window and no pacing. Frame point 0 is the start of the\n"
         "scroll, frame point F the moment after the F-th drawn frame.\n"
         "  --dir DIR        read fnt.gfx and zelto1.gfx from the folder DIR\n"
         "  --heap BYTES     size of the heap (default ") + std::to_string(platform::kDefaultHeapSize) +
         ", at most " + std::to_string(kMaxHeapSize) + ")\n"
         "  --frames N       hold Esc from frame point N on (default 1000)\n"
         "  --key F:BYTES    deliver scan code set 1 bytes (hex, comma-separated) at F\n"
         "  --shot F:FILE    write the screen at F as a 320x200 indexed PNG, its pixels\n"
         "                   marked 5:6 (pHYs), as F12 keeps it in zeltogram\n"
         "  --shot-size WxH  every shot 320x200 (the default) or 1600x1200 (5x6 blocks)\n"
         "  --gif FILE       write frames --gif-from F (default 1) to --gif-to G\n"
         "                   (default F + 139) as an animated GIF, every second frame,\n"
         "                   its delays keeping the VGA's time to the hundredth\n"
         "  --apng FILE      write every frame --apng-from F (default 1) to --apng-to G\n"
         "                   (default F + 279) as an animated PNG at the VGA's rate,\n"
         "                   indexed, each frame the rectangle that changed\n"
         "  --video FILE     write frames --video-from F (default 1) to --video-to G\n"
         "                   (default N of --frames) at the VGA's 70.086 Hz:\n"
         "                   .mkv lossless, .mp4 H.264, .webm VP9\n"
         "  --video-size WxH 320x200 (tall pixels), 1600x1200 (5x6 blocks, the default\n"
         "                   for .mp4 and .webm), 3200x2400, 4800x3600 or 6400x4800,\n"
         "                   or 2880x2160 (9 x 10.8: whole blocks, then the smallest\n"
         "                   smooth step between rows, as the window scales sharp)\n"
         "  --video-rate R   60, 50 or 30 frames a second for video sites, the same\n"
         "                   length: each frame the VGA frame on screen at its moment,\n"
         "                   so 1 VGA frame in 7 is left out at 60, 2 in 7 at 50 and\n"
         "                   4 in 7 at 30 (default the VGA's exact 125875/1796)\n"
         "  --video-look L   sharp (the default: square blocks) or crt: each line a pair\n"
         "                   of beam lines with a dark gap, as a VGA monitor draws it\n"
         "                   (from 1600x1200; at 320x200 there is no room, and it says so)\n"
         "  --video-codec C  x264 (the default) or av1: lossless AV1 in .mkv or .mp4,\n"
         "                   320x200 unless --video-size says otherwise, the archival\n"
         "                   master (.mp4 keeps the rate exact as its time scale)\n"
         "  --video-manifest FILE  beside a lossless video (.mkv, or av1): its frame\n"
         "                   count, rate, size, pixel shape, the tool's version and\n"
         "                   each frame's MD5 as ffmpeg -f framemd5 -pix_fmt rgb24 has it\n"
         "  --text FILE      write the 80x25 text screen at the end\n"
         "  --stats          print exit=, video_mode=, cursor=, vector9_restored=,\n"
         "                   frames=, fps= and dir= lines on standard error at the end\n"
         "  --keymap         print the SDL scancode to scan code set 1 table and exit\n"
         "  -h, --help       print this text and exit\n"
         "  --version        print the version and exit\n"
         "Without --dir the files come from the working directory when it holds both,\n"
         "else from <exe dir>/../share/zeltogram, else from the build tree's data folder.\n"
         "A shot, GIF or video frame or key of a frame point never reached is left out,\n"
         "with a message; a GIF, animated PNG or video with no frame is not written.\n"
         "Each output is written beside its name and renamed when whole, so the name\n"
         "holds a whole file or nothing; a device, a FIFO or /dev/stdout (/dev/fd/N)\n"
         "is written straight to. Two outputs may not share a name.\n"
         "SIGINT, SIGTERM or SIGHUP ends the run: outputs already whole (shots of\n"
         "frame points passed, a video or animated PNG past its last frame) stay,\n"
         "every other is abandoned with no temporary file left, and the tool ends by\n"
         "that signal.\n"
         "Exit code: the intro's own (0, or a run-time error number), unless:\n"
         "  64  the command line cannot be parsed (also an empty file name, two outputs\n"
         "      of one name, a --dir that is not a folder, a video of another kind or\n"
         "      size); the intro does not run\n"
         "  69  --video, and the video module or FFmpeg's libraries cannot be loaded\n"
         "      (the intro does not run; everything else works without them)\n"
         "  73  an output cannot be created; the intro does not run\n"
         "  74  writing an output failed during or after the run (a full disk, a pipe\n"
         "      whose reader quit)\n"
         "See zeltogram-capture(1).\n";
}

// The span looks at a table that lasts as long as the program, so the caller may keep it.
std::span<const AcceptedOption> CaptureAcceptedOptions() { return kAccepted; }

// Options are taken in the order given. A repeated --key or --shot adds an entry, a repeated
// output file is an error, and for the other options with a value the later one replaces the
// earlier. On failure the half-filled options are dropped.
std::optional<CaptureOptions> ParseCaptureOptions(int argc, const char* const* argv, std::string& error) {
  const auto given = ParseCommandLine(argc, argv, kAccepted, error);
  if (!given) return std::nullopt;
  CaptureOptions options;
  for (const GivenOption& option : *given) {
    const std::string_view name = option.name;
    const std::string& v = option.value;
    if (name == "stats") {
      options.stats = true;
    } else if (name == "keymap") {
      // The flags that ask for a table or text only set a field and do not end the parse, so a
      // wrong value in a later option is still an error beside --help.
      options.keymap = true;
    } else if (name == "help") {
      options.help = true;
    } else if (name == "version") {
      options.version = true;
    } else if (name == "dir") {
      // Whether it is a folder is for the caller to check, once the command line
      // is whole.
      if (v.empty()) {
        error = "--dir takes a folder, not an empty name";
        return std::nullopt;
      }
      options.dir = v;
    } else if (name == "heap") {
      // The limit itself is allowed: 16777216 passes and 16777217 does not.
      if (!parse_number(v, options.heap_size) || options.heap_size > kMaxHeapSize) {
        error = "--heap takes a number of bytes up to " + std::to_string(kMaxHeapSize) + ", not '" + v + "'";
        return std::nullopt;
      }
    } else if (name == "frames") {
      // Zero is accepted here, unlike for the ranges further down, because frame point 0 is the
      // start of the scroll.
      if (!parse_number(v, options.frames)) {
        error = "--frames takes a frame number, not '" + v + "'";
        return std::nullopt;
      }
    } else if (name == "key") {
      KeyAt key;
      if (!parse_key(v, key)) {
        error = "--key takes F:BYTES with two-digit hex bytes separated by commas, not '" + v + "'";
        return std::nullopt;
      }
      // Keys stay in command-line order; they are not sorted by frame point here.
      options.keys.push_back(std::move(key));
    } else if (name == "shot") {
      ShotAt shot;
      std::string_view file;
      if (!split_frame(v, shot.frame, file) || file.empty()) {
        error = "--shot takes F:FILE, not '" + v + "'";
        return std::nullopt;
      }
      // file only points into the option's value, which goes away with given, so the shot needs
      // its own copy.
      shot.file = std::string(file);
      options.shots.push_back(std::move(shot));
    } else if (name == "shot-size") {
      if (v != "320x200" && v != "1600x1200") {
        error = "--shot-size takes 320x200 or 1600x1200, not '" + v + "'";
        return std::nullopt;
      }
      // Assigned rather than just set, so a later 320x200 undoes an earlier 1600x1200.
      options.shot_blocks = v == "1600x1200";
    } else if (name == "gif" || name == "text" || name == "video" || name == "apng" || name == "video-manifest") {
      if (v.empty()) {
        error = "--" + std::string(name) + " takes a file name, not an empty one";
        return std::nullopt;
      }
      // Picks the field once, so that the test for a second file and the assignment serve all five
      // names. The video is what remains when no other name matched; a name added to the condition
      // above needs its own arm here.
      std::optional<std::string>& file = name == "gif"              ? options.gif
                                         : name == "text"           ? options.text
                                         : name == "apng"           ? options.apng
                                         : name == "video-manifest" ? options.video_manifest
                                                                    : options.video;
      // Each writes one file; a second would silently drop the first.
      if (file) {
        error = "--" + std::string(name) + " is given twice ('" + *file + "' and '" + v + "'); it writes one file";
        return std::nullopt;
      }
      file = v;
    } else if (name == "video-look") {
      if (!ParseLook(v, options.video_look)) {
        error = "--video-look takes sharp or crt, not '" + v + "'";
        return std::nullopt;
      }
    } else if (name == "video-codec") {
      if (v != "x264" && v != "av1") {
        error = "--video-codec takes x264 or av1, not '" + v + "'";
        return std::nullopt;
      }
      options.video_av1 = v == "av1";
    } else if (name == "video-size") {
      // Which sizes a video takes is the video writer's to say.
      options.video_size = v;
    } else if (name == "video-rate") {
      // The search runs only once the number has been read. The message below spells the rates
      // out, so a change to kVideoRates has to be made there as well.
      if (!parse_number(v, options.video_rate) ||
          std::find(std::begin(kVideoRates), std::end(kVideoRates), options.video_rate) == std::end(kVideoRates)) {
        error = "--video-rate takes 60, 50 or 30 frames a second, not '" + v + "'";
        return std::nullopt;
      }
    } else {
      // What is left are the six ends of the GIF, video and animated PNG ranges. They count drawn
      // frames, the first of which is 1, so 0 is refused.
      std::uint32_t n = 0;
      if (!parse_number(v, n) || n == 0) {
        error = "--" + std::string(name) + " takes a frame number from 1, not '" + v + "'";
        return std::nullopt;
      }
      if (name == "gif-from") {
        options.gif_from = n;
      } else if (name == "gif-to") {
        options.gif_to = n;
      } else if (name == "video-from") {
        options.video_from = n;
      } else if (name == "apng-from") {
        options.apng_from = n;
      } else if (name == "apng-to") {
        options.apng_to = n;
      } else {
        // Reached by --video-to, by elimination.
        options.video_to = n;
      }
    }
  }
  // An option that shapes an output that is not asked for would be ignored.
  for (const Dependent& dependent : kDependents) {
    // Looks at what was typed and not at options: gif_from, for one, has a value either way, so a
    // typed --gif-from 1 could not be told from the default there.
    const auto given_here = [&given](std::string_view wanted) {
      return std::any_of(given->begin(), given->end(), [&](const GivenOption& o) { return o.name == wanted; });
    };
    // With --gif-from 5 and no --gif the message is "--gif-from needs --gif FILE, which is not
    // given".
    if (given_here(dependent.option) && !given_here(dependent.output)) {
      error = "--" + std::string(dependent.option) + " needs --" + dependent.output + " FILE, which is not given";
      return std::nullopt;
    }
  }
  // Equal ends pass and make a range of one frame. Without --gif-to there is nothing to compare,
  // as GifLastFrame counts the end on from the start.
  if (options.gif_to && *options.gif_to < options.gif_from) {
    error = "--gif-to must not come before --gif-from";
    return std::nullopt;
  }
  // Only an end that was typed is compared. Without one the video runs to the frame number of
  // --frames, according to the usage text, and that pair is not compared here.
  if (options.video_to && *options.video_to < options.video_from) {
    error = "--video-to must not come before --video-from";
    return std::nullopt;
  }
  if (options.apng_to && *options.apng_to < options.apng_from) {
    error = "--apng-to must not come before --apng-from";
    return std::nullopt;
  }
  return options;
}

// The number of the last frame, itself part of the range. A typed --gif-to is taken as it is,
// which relies on the parse having refused one that lies before the start.
std::uint32_t GifLastFrame(const CaptureOptions& options) {
  return options.gif_to ? *options.gif_to : last_of(options.gif_from, kDefaultGifFrames);
}

// Works as GifLastFrame does, with the animated PNG's own default length.
std::uint32_t ApngLastFrame(const CaptureOptions& options) {
  return options.apng_to ? *options.apng_to : last_of(options.apng_from, kDefaultApngFrames);
}

}  // namespace hosts::headless
