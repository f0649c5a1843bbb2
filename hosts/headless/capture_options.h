// The headless host's command line: what to capture, which keys to press when,
// and what to report.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hosts/shared/beam_profile.h"
#include "hosts/shared/command_line.h"
#include "platform/heap.h"

namespace hosts::headless {

struct KeyAt {
  std::uint32_t frame;
  std::vector<std::uint8_t> bytes;
};

struct ShotAt {
  std::uint32_t frame;
  std::string file;
};

struct CaptureOptions {
  std::optional<std::string> dir;
  std::uint32_t heap_size = platform::kDefaultHeapSize;
  std::vector<KeyAt> keys;
  std::uint32_t frames = 1000;
  std::vector<ShotAt> shots;
  // --shot-size 1600x1200: every shot with each pixel a 5 x 6 block (default 320x200).
  bool shot_blocks = false;
  std::optional<std::string> gif;
  std::uint32_t gif_from = 1;
  std::optional<std::uint32_t> gif_to;
  std::optional<std::string> video;
  std::uint32_t video_from = 1;
  std::optional<std::uint32_t> video_to;
  std::optional<std::string> video_size;
  Look video_look = Look::kSharp;
  std::uint32_t video_rate = 0;  // frames a second; 0 for the VGA's own
  // --video-codec av1: lossless AV1 instead of x264.
  bool video_av1 = false;
  std::optional<std::string> video_manifest;
  std::optional<std::string> apng;
  std::uint32_t apng_from = 1;
  std::optional<std::uint32_t> apng_to;
  std::optional<std::string> text;
  bool stats = false;
  bool keymap = false;
  bool help = false;
  bool version = false;
};

// The rates --video-rate takes besides the VGA's own: those of video sites and
// capture cards.
inline constexpr std::uint32_t kVideoRates[] = {60, 50, 30};

// The GIF's length when --gif-to is not given: two seconds of frames.
inline constexpr std::uint32_t kDefaultGifFrames = 140;

// The animated PNG's length when --apng-to is not given: four seconds of frames.
inline constexpr std::uint32_t kDefaultApngFrames = 280;

// Parses argv[1..]; on a malformed command line (an empty file or folder name
// included) returns nullopt and sets error to a one-line message. It does not look
// at the file system.
std::optional<CaptureOptions> ParseCaptureOptions(int argc, const char* const* argv, std::string& error);

// The GIF's last frame: --gif-to, or kDefaultGifFrames from --gif-from on, held at
// the largest frame number rather than wrapping.
std::uint32_t GifLastFrame(const CaptureOptions& options);

// The animated PNG's last frame: --apng-to, or kDefaultApngFrames from --apng-from
// on, held at the largest frame number.
std::uint32_t ApngLastFrame(const CaptureOptions& options);

// The usage text printed by --help.
std::string CaptureUsage();

// The options zeltogram-capture accepts, for the shell completions made from them.
std::span<const AcceptedOption> CaptureAcceptedOptions();

}  // namespace hosts::headless
