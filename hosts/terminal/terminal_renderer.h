// What the terminal host draws with: one interface for the picture modes (kitty
// graphics, sixel, colour characters), and where on the cell grid the picture goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/shared/frame_changes.h"
#include "hosts/shared/frame_convert.h"
#include "hosts/terminal/terminal_capabilities.h"

namespace hosts::terminal {

// What every renderer writes around its frames: the begin and end of a
// synchronized update (the terminal shows the frame whole), and default colours on
// a black background with the screen erased in it, which leaves the bars black.
inline constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
inline constexpr std::string_view kEndUpdate = "\x1b[?2026l";
inline constexpr std::string_view kClearBlack = "\x1b[0;48;2;0;0;0m\x1b[2J";

// A box of character cells on the terminal, 0-based.
struct CellBox {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;

  bool operator==(const CellBox&) const = default;
};

// The terminal's grid: its size in cells and, where known, a cell's size in
// pixels (0 when unknown: a cell is then taken as twice as tall as wide).
struct TerminalGeometry {
  int columns = 80;
  int rows = 24;
  int cell_width = 0;
  int cell_height = 0;

  bool operator==(const TerminalGeometry&) const = default;
};

// The most cells a picture's box spans each way: four cells a pixel of the frame
// across and two rows of cells a pixel down are more than any eye tells apart, and
// a terminal of any size (the kernel allows 65535 x 65535) then costs bounded work
// and memory a frame.
inline constexpr int kMaxBoxColumns = 1280;
inline constexpr int kMaxBoxRows = 400;

// The largest box of cells, at most kMaxBoxColumns x kMaxBoxRows, centred, whose
// pixels make the 4:3 shape of the monitor, leaving spare_rows rows unused at the
// bottom of the count. Empty on a terminal too small for one cell.
CellBox FitBox(const TerminalGeometry& geometry, int spare_rows = 0);

// A frame as the renderers take it: the 64000 colour indices of page 1 and the
// DAC's colours. palette_changed is false only when the palette is the one of the
// previous frame rendered (DacColours::Refresh said so).
struct FrameView {
  const std::uint8_t* pixels = nullptr;
  const Rgb8Palette* palette = nullptr;
  bool palette_changed = true;
};

// Gives frame to changes, which counts all of it as changed when full (the first
// frame, a redraw).
void TakeChanges(const FrameView& frame, bool full, FrameChanges& changes);

// Keeps what the terminal shows and turns each new frame into the bytes that bring
// it up to date, only for what changed: pixels the program drew and pixels whose
// colour moved with the DAC. Pure: it writes to a string, never to the terminal, so
// it is tested and measured without one. Owned by the terminal host.
class TerminalRenderer {
 public:
  virtual ~TerminalRenderer() = default;

  // Appends to out what changes the terminal from the last frame rendered to this
  // one; nothing when nothing changed. The first frame, the first after Invalidate
  // and the first at a new geometry clear the whole screen to black (the bars
  // beside the picture) and draw all of it. The caller writes out to the terminal
  // in full before the next call, or calls Invalidate.
  virtual void Render(const FrameView& frame, const TerminalGeometry& geometry, std::string& out) = 0;

  // What the terminal shows is unknown (left, resumed, an update cut short): the
  // next Render redraws everything.
  virtual void Invalidate() = 0;

  // What takes the picture off the terminal beyond the screen's own text (the
  // kitty image); written as the picture screen is left.
  virtual std::string_view LeaveSequence() const { return {}; }

  // Where the last Render put the picture.
  virtual CellBox Box() const = 0;
};

// The renderer of a mode. sixel_registers is the terminal's count of sixel colour
// registers, sixel_width x sixel_height its largest sixel image (0 when it did not
// say); kitty_frame_edits whether kitty graphics edit the image in place (else each
// frame is the whole image anew).
std::unique_ptr<TerminalRenderer> MakeRenderer(const PictureMode& mode, int sixel_registers = 0,
                                               int sixel_width = 0, int sixel_height = 0,
                                               bool kitty_frame_edits = true);

}  // namespace hosts::terminal
