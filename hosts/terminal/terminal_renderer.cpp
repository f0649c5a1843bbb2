/*
 * Prepares what drawing a picture needs: the changed pixels, the box of cells and the renderer.
 * TakeChanges packs the palette and hands it on with the pixels. FitBox works in whole numbers,
 * trying heights downwards until the 4:3 width fits. MakeRenderer picks the class by picture kind.
 */
#include "hosts/terminal/terminal_renderer.h"

#include <algorithm>
#include <array>

#include "hosts/terminal/cell_renderer.h"
#include "hosts/terminal/kitty_renderer.h"
#include "hosts/terminal/sixel_renderer.h"

namespace hosts::terminal {

void TakeChanges(const FrameView& frame, bool full, FrameChanges& changes) {
  std::array<std::uint32_t, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const Rgb8& c = (*frame.palette)[i];
    // Red takes the lowest byte: red 1, green 2, blue 3 give 0x030201.
    colours[i] = std::uint32_t{c.red} | std::uint32_t{c.green} << 8 | std::uint32_t{c.blue} << 16;
  }
  if (full) changes.Forget();
  changes.Take(frame.pixels, colours.data());
}

CellBox FitBox(const TerminalGeometry& geometry, int spare_rows) {
  // The box is sized within the bounds and centred in the whole terminal.
  const long long all_columns = geometry.columns;
  const long long all_rows = static_cast<long long>(geometry.rows) - spare_rows;
  if (all_columns <= 0 || all_rows <= 0) return {};
  const long long columns = std::min<long long>(all_columns, kMaxBoxColumns);
  const long long rows = std::min<long long>(all_rows, kMaxBoxRows);
  const bool known = CellSizeKnown(geometry.cell_width, geometry.cell_height);
  const long long cell_width = known ? geometry.cell_width : 1;
  const long long cell_height = known ? geometry.cell_height : 2;
  // columns x cell_width : rows x cell_height = 4 : 3, the width rounded: the
  // tallest box whose rounded width still fits.
  const auto width_for = [&](long long height) { return (8 * height * cell_height + 3 * cell_width) / (6 * cell_width); };
  // The division rounds down, so one row more is tried. An 80 x 24 grid of unknown cell size
  // starts at min(24, 31) = 24, whose width is (8 * 24 * 2 + 3) / 6 = 64, which gives left 8 and
  // top 0.
  long long height = std::min(rows, 3 * columns * cell_width / (4 * cell_height) + 1);
  while (height > 0 && width_for(height) > columns) --height;
  const long long width = height > 0 ? width_for(height) : 0;
  // One row of very wide cells can round to no columns: cells of 40 x 10 pixels give 200 / 240 =
  // 0.
  if (height == 0 || width == 0) return {};
  return {.left = static_cast<int>((all_columns - width) / 2),
          .top = static_cast<int>((all_rows - height) / 2),
          .columns = static_cast<int>(width),
          .rows = static_cast<int>(height)};
}

std::unique_ptr<TerminalRenderer> MakeRenderer(const PictureMode& mode, int sixel_registers, int sixel_width,
                                               int sixel_height, bool kitty_frame_edits) {
  switch (mode.kind) {
    case PictureKind::kKitty: return std::make_unique<KittyRenderer>(kitty_frame_edits);
    case PictureKind::kSixel: return std::make_unique<SixelRenderer>(sixel_registers, sixel_width, sixel_height);
    case PictureKind::kHalfBlocks: return std::make_unique<CellRenderer>(true, mode.colours);
    case PictureKind::kSpaces: return std::make_unique<CellRenderer>(false, mode.colours);
  }
  // Reached for a kind without a case above: the caller gets a null pointer.
  return nullptr;
}

}  // namespace hosts::terminal
