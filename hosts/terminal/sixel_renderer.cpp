#include "hosts/terminal/sixel_renderer.h"

#include <sixel/sixel.h>

#include <algorithm>
#include <charconv>
#include <cmath>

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

int append_sixel(char* data, int size, void* out) {
  static_cast<std::string*>(out)->append(data, static_cast<std::size_t>(size));
  return 0;
}

// libsixel's objects for one image, released on every way out.
struct SixelObjects {
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  ~SixelObjects() {
    if (dither != nullptr) sixel_dither_unref(dither);
    if (output != nullptr) sixel_output_unref(output);
  }
};

}  // namespace

SixelRenderer::SixelRenderer(int registers) : registers_(registers <= 0 ? 256 : std::clamp(registers, 2, 256)) {}

SixelRenderer::~SixelRenderer() = default;

void SixelRenderer::lay_out(const TerminalGeometry& geometry) {
  geometry_ = geometry;
  const bool known = CellSizeKnown(geometry.cell_width, geometry.cell_height);
  cell_width_ = known ? geometry.cell_width : kDefaultCellWidth;
  cell_height_ = known ? geometry.cell_height : kDefaultCellHeight;
  TerminalGeometry cells = geometry;
  cells.cell_width = cell_width_;
  cells.cell_height = cell_height_;
  // No more rows than keep the image within kMaxPixels: a 4:3 image of height h
  // has 4/3 h^2 pixels.
  const long long most_height = static_cast<long long>(std::sqrt(0.75 * static_cast<double>(kMaxPixels)));
  cells.rows = static_cast<int>(std::min<long long>(cells.rows, most_height / cell_height_ + 1));
  box_ = FitBox(cells, 1);
  if (box_.rows > 0) box_.top += (geometry.rows - cells.rows) / 2;
  const int width = box_.columns * cell_width_;
  const int height = box_.rows * cell_height_;
  source_x_.resize(static_cast<std::size_t>(std::max(width, 0)));
  source_y_.resize(static_cast<std::size_t>(std::max(height, 0)));
  for (int x = 0; x < width; ++x) source_x_[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(x * kFrameWidth / width);
  for (int y = 0; y < height; ++y) {
    source_y_[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(y * kFrameHeight / height);
  }
  dirty_rows_.assign(static_cast<std::size_t>(std::max(box_.rows, 0)), 0);
}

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
    const unsigned char* chosen = sixel_dither_get_palette(dither);
    const int count = sixel_dither_get_num_of_palette_colors(dither);
    reduced_palette_.assign(chosen, chosen + 3 * count);
    for (int i = 0; i < 256; ++i) {
      const Rgb8 colour = (*frame.palette)[i];
      int best = 0;
      long best_distance = -1;
      for (int r = 0; r < count; ++r) {
        const long dr = chosen[3 * r] - colour.red;
        const long dg = chosen[3 * r + 1] - colour.green;
        const long db = chosen[3 * r + 2] - colour.blue;
        const long distance = dr * dr + dg * dg + db * db;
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

void SixelRenderer::send_rows(const FrameView& frame, int first_row, int end_row, std::string& out) {
  const int width = box_.columns * cell_width_;
  const int top = first_row * cell_height_;
  const int height = (end_row - first_row) * cell_height_;
  image_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const bool reduced = registers_ < 256;
  std::uint8_t* pixel = image_.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = frame.pixels + static_cast<std::size_t>(source_y_[static_cast<std::size_t>(top + y)]) * kFrameWidth;
    if (reduced) {
      for (int x = 0; x < width; ++x) *pixel++ = reduced_[line[source_x_[static_cast<std::size_t>(x)]]];
    } else {
      for (int x = 0; x < width; ++x) *pixel++ = line[source_x_[static_cast<std::size_t>(x)]];
    }
  }
  std::uint8_t palette[256 * 3];
  int colours = 256;
  if (reduced) {
    colours = static_cast<int>(reduced_palette_.size() / 3);
    std::copy(reduced_palette_.begin(), reduced_palette_.end(), palette);
  } else {
    for (int i = 0; i < 256; ++i) {
      palette[3 * i] = (*frame.palette)[i].red;
      palette[3 * i + 1] = (*frame.palette)[i].green;
      palette[3 * i + 2] = (*frame.palette)[i].blue;
    }
  }
  SixelObjects sixel;
  if (SIXEL_FAILED(sixel_output_new(&sixel.output, &append_sixel, &out, nullptr))) return;
  if (SIXEL_FAILED(sixel_dither_new(&sixel.dither, colours, nullptr))) return;
  sixel_dither_set_palette(sixel.dither, palette);
  sixel_dither_set_pixelformat(sixel.dither, SIXEL_PIXELFORMAT_PAL8);
  sixel_output_set_encode_policy(sixel.output, SIXEL_ENCODEPOLICY_FAST);
  out += "\x1b[";
  append_number(out, box_.top + first_row + 1);
  out += ';';
  append_number(out, box_.left + 1);
  out += 'H';
  sixel_encode(image_.data(), width, height, 8, sixel.dither, sixel.output);
}

void SixelRenderer::Render(const FrameView& frame, const TerminalGeometry& geometry, std::string& out) {
  bool full = !valid_ || !(geometry == geometry_);
  if (full) lay_out(geometry);
  changes_.Update(frame, full);
  if (!changes_.Any()) return;
  if (registers_ < 256 && changes_.ColoursMoved()) {
    // New registers for every colour: the whole picture in them.
    if (!reduce_colours(frame)) return;
    full = true;
  }
  if (full) {
    out += kClearBlack;
    std::fill(dirty_rows_.begin(), dirty_rows_.end(), 1);
  } else {
    const int height = static_cast<int>(source_y_.size());
    for (int y = 0; y < height; ++y) {
      if (changes_.Row(source_y_[static_cast<std::size_t>(y)]).Changed()) {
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
    int end = row;
    while (end < box_.rows && dirty_rows_[static_cast<std::size_t>(end)] != 0) dirty_rows_[static_cast<std::size_t>(end++)] = 0;
    send_rows(frame, row, end, out);
    row = end;
  }
}

}  // namespace hosts::terminal
