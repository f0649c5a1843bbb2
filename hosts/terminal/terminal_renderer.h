// Draws the mode 13h frame in a text terminal: 24-bit colour half blocks in the
// largest 4:3 box of cells that fits, sending only the cells that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "platform/vga_dac.h"

namespace hosts::terminal {

// A box of character cells on the terminal, 0-based.
struct CellBox {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;

  bool operator==(const CellBox&) const = default;
};

// The largest box of cells on a terminal of columns x rows that shows the frame
// at the 4:3 shape of the monitor, centred. A cell is about twice as tall as it
// is wide and holds two pixels one above the other, so each half cell is about
// square and the box is 4 columns wide for every 3 rows of half cells. Empty on a
// terminal too small for one cell.
CellBox FitBox(int columns, int rows);

// Keeps what the terminal shows and turns each new frame into the escape
// sequences that bring it up to date. Pure: it writes to a string, never to the
// terminal, so it is tested and measured without one. Owned by the terminal host.
//
// Each cell is U+2580 (upper half block) with the upper pixel as foreground and
// the lower one as background, or U+2584, U+2588 or a space when that needs fewer colour
// changes. The frame is shrunk into the box by averaging each cell half's share of
// the 320 x 200 pixels (a box filter): on a usual terminal one half cell stands for
// 2 to 5 pixels each way, and picking one of them would drop most of the picture's
// detail, break the glyph strokes of the scrolled text and make the one-pixel
// scroll step jump a whole cell at a time; the average keeps every pixel's share
// and lets the text glide. A box larger than the frame repeats pixels (nearest).
class TerminalRenderer {
 public:
  // Appends to out what changes the terminal from the last frame rendered to this
  // one: nothing when no cell changed, else the changed cells wrapped in one
  // synchronized update (CSI ?2026h ... CSI ?2026l) so the terminal shows the
  // frame whole. The first frame, the first after Invalidate and the first at a
  // new terminal size clear the screen and draw every cell. The caller passes the
  // 64000-byte frame and the 6-bit DAC registers; it writes out to the terminal
  // in full before the next call, or calls Invalidate.
  void Render(const std::uint8_t* frame, const platform::DacTable& dac, int columns, int rows, std::string& out);

  // What the terminal shows is unknown (left, resumed, an update cut short): the
  // next Render redraws everything.
  void Invalidate() { valid_ = false; }

  // Where the last Render put the picture.
  const CellBox& Box() const { return box_; }

 private:
  struct Span {
    int begin;
    int end;
  };

  static void share_out(int size, int count, std::vector<Span>& spans);
  void lay_out(int columns, int rows);
  void sample(const std::uint8_t* frame, const platform::DacTable& dac);
  void move_to(int row, int column, std::string& out);
  void put_cell(std::uint64_t cell, int column, std::string& out);

  int columns_ = 0;
  int rows_ = 0;
  CellBox box_;
  std::vector<Span> x_spans_;  // frame columns averaged into each box column
  std::vector<Span> y_spans_;  // frame rows averaged into each half-cell row
  // Cells as (upper colour << 32) | lower colour, colours as 0xRRGGBB.
  std::vector<std::uint64_t> shown_;
  std::vector<std::uint64_t> next_;
  std::vector<std::uint32_t> sums_;
  RgbaTable colours_{};
  bool valid_ = false;
  // The terminal's cursor and colours as the output so far leaves them; -1 where
  // unknown (after a clear, or at the right margin where the next character wraps).
  int cursor_row_ = -1;
  int cursor_column_ = -1;
  std::int64_t foreground_ = -1;
  std::int64_t background_ = -1;
};

}  // namespace hosts::terminal
