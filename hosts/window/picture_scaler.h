// The picture enlarged on the processor: the 320 x 200 frame, already in the
// window's 32-bit pixel format, drawn sharp at any size, and only where it changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hosts/shared/beam_profile.h"
#include "hosts/shared/frame_changes.h"
#include "hosts/shared/sharp_scaling.h"
#include "hosts/window/picture_geometry.h"

namespace hosts::window {

// The frame in the window's 32-bit pixel format, brought up to date over the
// columns of each row that changed (hosts/shared/frame_changes.h).
class FramePixels {
 public:
  // Takes the next frame: 64000 colour indices and the 256 colours they stand for,
  // each in the window's 32-bit format. The first frame, and the first after
  // Forget, changes everywhere.
  void Take(const std::uint8_t* indices, const std::uint32_t* colours);
  // The next Take counts every pixel as changed (the window was drawn afresh).
  void Forget() { changes_.Forget(); }

  // The frame taken last, 320 pixels a row.
  const std::uint32_t* Pixels() const { return pixels_.data(); }
  const std::vector<ColumnSpan>& Rows() const { return changes_.Rows(); }
  bool Any() const { return changes_.Any(); }

 private:
  FrameChanges changes_;
  std::vector<std::uint32_t> pixels_ = std::vector<std::uint32_t>(kFrameWidth * kFrameHeight);
};

// Sharp bilinear scaling, as a graphics card would do it in two steps: the frame
// enlarged by the smallest whole multiples that cover the picture (nearest
// neighbour, PrescaleSize), then reduced to the picture's exact size with linear
// filtering. Every screen pixel thus shows one frame pixel, except along the one
// line where two frame pixels meet, which shows their blend.
//
// With the beam on (the CRT look), the rows are not blended: each screen row shows
// its line (BeamRows) dimmed to its level of the beam's profile, from a copy of the
// enlarged line made once per level, so a screen pixel costs a copy as in the
// sharp look. Where the picture is too low for the beam, it is drawn sharp.
class SharpScaler {
 public:
  // The picture's size in screen pixels; empty draws nothing.
  void Resize(Size picture);
  // Draws with the beam from the next Resize on, or sharp; BeamShown tells which
  // the picture's size gives.
  void UseBeam(bool beam) { beam_asked_ = beam; }
  bool BeamShown() const { return !beam_rows_.empty(); }
  // The next Draw draws the whole picture (its pixels were lost).
  void Invalidate() { whole_ = true; }

  // Draws the part of the picture that the changed rows of the frame reach (the
  // whole picture on the first draw after Resize) into destination (the picture's top-left pixel; pitch in bytes between rows) and
  // returns the rectangles drawn, relative to the picture: one per run of
  // neighbouring screen rows, none when nothing changed. Pixels holds 320 x 200
  // 32-bit pixels of any layout of four 8-bit channels.
  const std::vector<Rect>& Draw(const std::uint32_t* pixels, const std::vector<ColumnSpan>& changed,
                                std::uint32_t* destination, int pitch);

 private:
  // One screen column or row (hosts/shared/sharp_scaling.h).
  using Tap = SharpTap;
  static std::vector<Tap> taps(int screen, int frame);

  Size size_{};
  std::vector<Tap> columns_;
  std::vector<int> column_source_;
  std::vector<int> blended_columns_;
  std::vector<Tap> rows_;
  // For each frame column x, the screen columns [first, end) that read it: first
  // the leftmost that reads x or a column after it, end past the rightmost that
  // reads x or one before it (empty where no screen column reads x).
  std::vector<ColumnSpan> column_reach_;
  // Each frame row enlarged to the picture's width.
  std::vector<std::uint32_t> wide_rows_;
  void widen(const std::uint32_t* in, ColumnSpan reach, std::uint32_t* wide) const;
  // The beam: each screen row's line and level, the levels below full, and for
  // each of those the enlarged rows dimmed to it.
  bool beam_asked_ = false;
  std::vector<BeamRow> beam_rows_;
  std::vector<int> dim_levels_;
  std::vector<int> dim_of_row_;  // index into dim_levels_, -1 for full
  std::vector<std::vector<std::uint32_t>> dim_wide_rows_;
  std::array<std::uint32_t, kFrameWidth> dim_row_{};
  std::vector<Rect> drawn_;
  bool whole_ = false;
};

}  // namespace hosts::window
