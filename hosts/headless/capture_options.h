// The headless host's command line: what to capture, which keys to press when,
// and what to report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  std::optional<std::string> gif;
  std::uint32_t gif_from = 1;
  std::optional<std::uint32_t> gif_to;
  std::optional<std::string> text;
  bool stats = false;
  bool keymap = false;
  bool help = false;
};

// Parses argv[1..]; on a malformed command line returns nullopt and sets error to
// a one-line message.
std::optional<CaptureOptions> ParseCaptureOptions(int argc, const char* const* argv, std::string& error);

// The usage text printed by --help.
const char* CaptureUsage();

}  // namespace hosts::headless
