/*
 * Scales the frame onto a 4:3 area of the terminal and sends it as sixel images, whole cell rows
 * at a time. lay_out builds the maps source_x_ and source_y_ from image pixels to frame pixels,
 * and the other steps rely on them, so Render runs it first whenever the geometry changed or the
 * picture was invalidated. Changed frame rows are then turned into flags in dirty_rows_, and each
 * run of flagged rows becomes one image through send_rows. With fewer than 256 registers,
 * reduce_colours must have filled the reduced palette and index table before rows are sent.
 */
#include "hosts/terminal/sixel_renderer.h"

#include <sixel/sixel.h>

#include <algorithm>
#include <charconv>

namespace hosts::terminal {
namespace {

// A cell's size when the terminal told neither the kernel nor us: the VGA's own
// 8 x 16 text cell.
constexpr int kDefaultCellWidth = 8;
constexpr int kDefaultCellHeight = 16;

void append_number(std::string& out, int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

// Zero or less registers means the full 256, and 1 is raised to 2. The size limit counts only when
// both sides are positive; otherwise both become 0, which is why lay_out can test max_width_ alone
// for "no limit".
SixelRenderer::SixelRenderer(int registers, int max_width, int max_height)
    : registers_(registers <= 0 ? 256 : std::clamp(registers, 2, 256)),
      max_width_(max_width > 0 && max_height > 0 ? max_width : 0),
      max_height_(max_width > 0 && max_height > 0 ? max_height : 0) {}

SixelRenderer::~SixelRenderer() = default;

// Computes the box and both pixel maps. For 80 x 24 cells of 8 x 16 the screen is 640 x 384, the
// picture 469 x 352 at left 85 and top 16, and the box 60 x 22 cells from column 10, row 1. Where
// nothing fits, the box, maps and flags stay empty, so no rows are sent later.
void SixelRenderer::lay_out(const TerminalGeometry& geometry) {
  geometry_ = geometry;
  const bool known = CellSizeKnown(geometry.cell_width, geometry.cell_height);
  cell_width_ = known ? geometry.cell_width : kDefaultCellWidth;
  cell_height_ = known ? geometry.cell_height : kDefaultCellHeight;
  box_ = {};
  source_x_.clear();
  source_y_.clear();
  dirty_rows_.clear();
  const long long screen_width = static_cast<long long>(std::max(geometry.columns, 0)) * cell_width_;
  const long long screen_height = static_cast<long long>(std::max(geometry.rows, 0)) * cell_height_;
  // The last row stays free; centring gives the bar above as much: a row less
  // again, except on a terminal of fewer than three rows, where the picture
  // starts at the top.
  const bool centred = geometry.rows >= 3;
  const long long room = screen_height - (centred ? 2 : 1) * static_cast<long long>(cell_height_);
  // The picture is as high as the room allows, or as the full screen width allows at 4:3.
  long long height = std::min(room, 3 * screen_width / 4);
  long long width = 0;
  long long top = 0;
  long long left = 0;
  // The image begins at a cell's corner, holes before the picture; no larger than
  // kMaxPixels with them, nor than the terminal's largest image.
  for (;;) {
    // Adding 1 before dividing by 3 rounds the width to the nearest pixel: height 352 gives 469,
    // height 353 gives 471.
    width = std::min(screen_width, (4 * height + 1) / 3);
    if (height <= 0 || width <= 0) return;
    top = centred ? (screen_height - height) / 2 : 0;
    left = (screen_width - width) / 2;
    const long long image_width = left % cell_width_ + width;
    const long long image_height = top % cell_height_ + height;
    const bool within = max_width_ == 0 || (image_width <= max_width_ && image_height <= max_height_);
    if (image_width * image_height <= kMaxPixels && within) break;
    // Over the pixel budget alone, the height falls by a 64th at a time, which is quick; over the
    // terminal's own limit it falls by single pixels, so that little of the allowed size is lost.
    // Each step is at least 1, so the loop ends.
    height -= within ? std::max(1LL, height / 64) : 1;
  }
  box_.left = static_cast<int>(left / cell_width_);
  box_.top = static_cast<int>(top / cell_height_);
  // The far edges are rounded up to whole cells, so a cell the picture covers only in part still
  // belongs to the box.
  box_.columns = static_cast<int>((left + width + cell_width_ - 1) / cell_width_) - box_.left;
  box_.rows = static_cast<int>((top + height + cell_height_ - 1) / cell_height_) - box_.top;
  // Each pixel from the box's corner to the picture's far edges shows the frame
  // pixel under it, nearest.
  const long long x0 = left % cell_width_;
  // At left 85 with cells 8 wide, x0 is 5: the first five image columns stay holes and the picture
  // begins in the sixth.
  const long long y0 = top % cell_height_;
  source_x_.resize(static_cast<std::size_t>(x0 + width), kSixelHole);
  source_y_.resize(static_cast<std::size_t>(y0 + height), kSixelHole);
  for (long long x = 0; x < width; ++x) {
    // x stays below width, so the result stays below kFrameWidth: at width 469 the last column,
    // 468, maps to 319.
    source_x_[static_cast<std::size_t>(x0 + x)] = static_cast<std::uint16_t>(x * kFrameWidth / width);
  }
  for (long long y = 0; y < height; ++y) {
    source_y_[static_cast<std::size_t>(y0 + y)] = static_cast<std::uint16_t>(y * kFrameHeight / height);
  }
  dirty_rows_.assign(static_cast<std::size_t>(box_.rows), 0);
}

// Fills reduced_palette_ with the colours libsixel picks and reduced_ with the nearest of them for
// each palette index. Returns false, leaving both as they were, when libsixel fails.
bool SixelRenderer::reduce_colours(const FrameView& frame) {
  // The frame in its colours, for libsixel to choose registers_ colours from.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kFrameWidth) * kFrameHeight; ++i) {
    const Rgb8 colour = (*frame.palette)[frame.pixels[i]];
    rgb[3 * i] = colour.red;
    rgb[3 * i + 1] = colour.green;
    rgb[3 * i + 2] = colour.blue;
  }
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_dither_new(&dither, registers_, nullptr))) return false;
  const bool ok = SIXEL_SUCCEEDED(sixel_dither_initialize(dither, rgb.data(), kFrameWidth, kFrameHeight,
                                                          SIXEL_PIXELFORMAT_RGB888, SIXEL_LARGE_AUTO,
                                                          SIXEL_REP_AUTO, SIXEL_QUALITY_AUTO));
  if (ok) {
    // The colours are read through the dither object's own memory, so they must be copied and
    // compared before the unref below.
    const unsigned char* chosen = sixel_dither_get_palette(dither);
    const int count = sixel_dither_get_num_of_palette_colors(dither);
    reduced_palette_.clear();
    for (int r = 0; r < count; ++r) reduced_palette_.push_back({chosen[3 * r], chosen[3 * r + 1], chosen[3 * r + 2]});
    // All 256 indices are mapped, not just those in this frame: a later frame may use others while
    // the palette stands still, and Render does not call this again then.
    for (int i = 0; i < 256; ++i) {
      const Rgb8 colour = (*frame.palette)[i];
      int best = 0;
      long best_distance = -1;
      for (int r = 0; r < count; ++r) {
        const long dr = chosen[3 * r] - colour.red;
        const long dg = chosen[3 * r + 1] - colour.green;
        const long db = chosen[3 * r + 2] - colour.blue;
        const long distance = dr * dr + dg * dg + db * db;
        // A negative distance means no candidate yet; on a tie the lower register stays.
        if (best_distance < 0 || distance < best_distance) {
          best = r;
          best_distance = distance;
        }
      }
      reduced_[i] = static_cast<std::uint8_t>(best);
    }
  }
  sixel_dither_unref(dither);
  return ok;
}

// Sends box rows first_row up to but not including end_row as one image. Starting at a cell row's
// top lets the cursor position place it exactly.
void SixelRenderer::send_rows(const FrameView& frame, int first_row, int end_row, std::string& out) {
  const bool reduced = registers_ < 256;
  // Whole cell rows, but for the last, which ends with the picture.
  const std::size_t top = static_cast<std::size_t>(first_row) * static_cast<std::size_t>(cell_height_);
  // With cells 16 high and a map of 350 rows, box rows 20 to 22 start at 320 and would end at 352,
  // so the height is cut to 30.
  const std::size_t height =
      std::min(static_cast<std::size_t>(end_row) * static_cast<std::size_t>(cell_height_), source_y_.size()) - top;
  const SixelSource source{
      .pixels = frame.pixels,
      .stride = kFrameWidth,
      .columns = source_x_,
      .rows = std::span<const std::uint16_t>(source_y_).subspan(top, height),
      .registers_of = reduced ? reduced_ : nullptr,
      .colours = reduced ? reduced_palette_.data() : frame.palette->data(),
  };
  out += "\x1b[";
  append_number(out, box_.top + first_row + 1);
  out += ';';
  append_number(out, box_.left + 1);
  out += 'H';
  encoder_.Encode(source, out);
}

void SixelRenderer::Render(const FrameView& frame, const TerminalGeometry& geometry, std::string& out) {
  bool full = !valid_ || !(geometry == geometry_);
  if (full) lay_out(geometry);
  TakeChanges(frame, full, changes_);
  if (!changes_.Any()) return;
  if (registers_ < 256 && changes_.ColoursMoved()) {
    // New registers for every colour: the whole picture in them.
    if (!reduce_colours(frame)) return;
    full = true;
  }
  if (full) {
    out += kClearBlack;
    // The clear wiped every row, so all of them must be sent again, changed or not.
    std::fill(dirty_rows_.begin(), dirty_rows_.end(), 1);
  } else {
    const int height = static_cast<int>(source_y_.size());
    for (int y = 0; y < height; ++y) {
      const std::uint16_t row = source_y_[static_cast<std::size_t>(y)];
      // The hole test must come first, since kSixelHole is no frame row and would index past the
      // last one. When enlarged, one frame row can flag several cell rows.
      if (row != kSixelHole && !changes_.Row(row).Empty()) {
        dirty_rows_[static_cast<std::size_t>(y / cell_height_)] = 1;
      }
    }
  }
  valid_ = true;
  int row = 0;
  while (row < box_.rows) {
    if (dirty_rows_[static_cast<std::size_t>(row)] == 0) {
      ++row;
      continue;
    }
    // Neighbouring flagged rows go out as one image, and their flags are cleared on the way for
    // the next frame. Flags 0 1 1 0 1 give send_rows for 1 to 3 and for 4 to 5, ends excluded.
    int end = row;
    while (end < box_.rows && dirty_rows_[static_cast<std::size_t>(end)] != 0) dirty_rows_[static_cast<std::size_t>(end++)] = 0;
    send_rows(frame, row, end, out);
    row = end;
  }
}

}  // namespace hosts::terminal
