// The picture in colour characters: half blocks (two pixels a cell) where the
// terminal has UTF-8, background-coloured spaces where it has not; in 24-bit colour
// or the nearest of the xterm 256 colours, or of 16 colours (on the Linux console,
// 8 of them only as backgrounds).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/frame_changes.h"
#include "hosts/terminal/terminal_renderer.h"

namespace hosts::terminal {

// The xterm 256-colour index (16 to 255: the 6 x 6 x 6 cube and the grey ramp)
// nearest to an 8-bit colour, by squared distance.
std::uint8_t NearestXterm256(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Each cell is U+2580 (upper half block) with the upper pixel as foreground and
// the lower one as background, or U+2584, U+2588 or a space when that needs fewer
// colour changes; without UTF-8 each cell is one pixel, a space in its background.
// The frame is shrunk into the box by averaging each sample's share of the 320 x
// 200 pixels (a box filter): one sample stands for 2 to 5 pixels each way on a
// usual terminal, and picking one of them would drop most of the picture's detail,
// break the glyph strokes of the scrolled text and make the one-pixel scroll step
// jump a whole cell at a time; the average keeps every pixel's share and lets the
// text glide. A box larger than the frame repeats pixels (nearest).
//
// Only samples over a pixel that changed, or over a pixel whose DAC colour moved,
// are averaged again; only cells whose colours changed are sent, wrapped in one
// synchronized update (CSI ?2026h ... CSI ?2026l) so the terminal shows the frame
// whole.
class CellRenderer final : public TerminalRenderer {
 public:
  CellRenderer(bool half_blocks, CellColours colours) : half_blocks_(half_blocks), colours_(colours) {}

  void Render(const FrameView& frame, const TerminalGeometry& geometry, std::string& out) override;
  void Invalidate() override { valid_ = false; }
  CellBox Box() const override { return box_; }

 private:
  struct Span {
    int begin;
    int end;
  };

  void lay_out(const TerminalGeometry& geometry);
  void mark_changes(const FrameView& frame, bool full);
  void sample(const FrameView& frame);
  std::uint32_t cell_colour(std::uint32_t rgb) const;
  void move_to(int row, int column, std::string& out);
  void put_cell(std::uint64_t cell, int column, std::string& out);
  // Writes the SGR parameters of a colour at at; returns the end.
  char* put_colour(char* at, bool foreground, std::uint32_t colour) const;

  bool half_blocks_;
  CellColours colours_;
  TerminalGeometry geometry_;
  CellBox box_;
  std::vector<Span> x_spans_;  // frame columns averaged into each box column
  std::vector<Span> y_spans_;  // frame rows averaged into each sample row
  std::array<std::int16_t, kFrameWidth> column_of_x_{};  // box column of each frame column
  std::array<std::int16_t, kFrameHeight> row_of_y_{};    // sample row of each frame row
  bool enlarged_ = false;                                 // the box has more samples than the frame pixels
  FrameChanges changes_;
  std::vector<std::uint8_t> dirty_;    // samples to average again
  std::vector<std::uint32_t> samples_;  // sample colours as 0xRRGGBB
  // Cells as (upper colour << 32) | lower colour, each 0xRRGGBB or a colour index;
  // a cell of spaces has its one colour in both halves.
  std::vector<std::uint64_t> shown_;
  bool valid_ = false;
  // The terminal's cursor and colours as the output so far leaves them; -1 where
  // unknown (after a clear, or at the right margin where the next character wraps).
  int cursor_row_ = -1;
  int cursor_column_ = -1;
  std::int64_t foreground_ = -1;
  std::int64_t background_ = -1;
};

}  // namespace hosts::terminal
