// Sixel images of indexed pixels: the encoder the sixel picture writes its frames
// with. It reads the frame through a column and a row map (each image pixel is one
// frame pixel), so scaling costs nothing beyond the lookup, and sends each colour
// register it uses once per image, as the percent that a terminal decodes nearest
// to the colour's 8-bit value.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hosts/shared/frame_convert.h"

namespace hosts::terminal {

// The sixel percent (0 to 100) whose colour a terminal shows nearest to an 8-bit
// channel value. xterm takes a percent p as the X colour p * 65535 / 100, which a
// 24-bit display rounds to 8 bits; among the percents equally near by that rule,
// the one nearest by the plain rounding of p * 2.55 (other decoders) is taken.
int SixelPercent(std::uint8_t value);

// A column or row of an image that shows nothing: its pixels are left undrawn.
inline constexpr std::uint16_t kSixelHole = 0xFFFF;

// What an image is made of: its pixel (x, y) is the register
// registers_of[pixels[rows[y] * stride + columns[x]]] (registers_of null: the
// frame's index itself), or undrawn where rows[y] or columns[x] is kSixelHole;
// register r has colour colours[r].
struct SixelSource {
  const std::uint8_t* pixels = nullptr;
  int stride = 0;
  std::span<const std::uint16_t> columns;
  std::span<const std::uint16_t> rows;
  const std::uint8_t* registers_of = nullptr;
  const Rgb8* colours = nullptr;
};

class SixelEncoder {
 public:
  // Appends one whole sixel image (DCS ... ST) of columns.size() x rows.size()
  // pixels; its background is transparent: undrawn pixels leave what is under them.
  void Encode(const SixelSource& source, std::string& out);

 private:
  struct ColumnRun {
    std::uint16_t source;  // the frame column
    std::uint16_t count;   // how many image columns repeat it
  };

  void encode_band(const SixelSource& source, int top, int height, std::string& out);

  std::vector<ColumnRun> runs_;
  std::vector<std::uint32_t> run_start_;  // image column where each run begins
  std::vector<std::uint8_t> masks_;       // 256 x runs: the six bits of each colour in each run
  std::array<std::int32_t, 256> first_{};  // the first and last run where a colour is in the band
  std::array<std::int32_t, 256> last_{};
  std::array<std::uint8_t, 256> in_band_{};
  std::array<std::uint8_t, 256> defined_{};  // the register's colour is sent in this image
  std::vector<std::uint8_t> band_colours_;
};

}  // namespace hosts::terminal
