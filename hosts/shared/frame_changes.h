// What changed between the frames a host showed: for each row of the frame, the
// columns whose pixels the program drew or whose colour moved with the DAC. What
// lets the window's presenters and the terminal's renderers work only on those.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hosts/shared/frame_convert.h"

namespace hosts {

// Columns [first, end) of one row; empty when first >= end.
struct ColumnSpan {
  int first = 0;
  int end = 0;
  bool Empty() const { return first >= end; }
};

// Keeps the last frame taken and tells, row by row, where the next one differs. A
// pixel changed when its colour index did, or when the colour its index stands for
// did (the palette turns every frame, so a row whose indices stay the same still
// changes where it shows a turning colour). A row's span runs from its first
// changed pixel to its last.
class FrameChanges {
 public:
  // Takes the next frame: kFrameWidth x kFrameHeight colour indices and the 256
  // colours they stand for, in any 32-bit form that gives one colour one value
  // (only equality counts). The first frame, and the first after Forget, changes
  // in every row across its width.
  void Take(const std::uint8_t* indices, const std::uint32_t* colours);
  // The next Take counts every pixel as changed (the picture was drawn afresh).
  void Forget() { valid_ = false; }

  // One span per row of the frame, kFrameHeight of them.
  const std::vector<ColumnSpan>& Rows() const { return rows_; }
  const ColumnSpan& Row(int y) const { return rows_[static_cast<std::size_t>(y)]; }
  // Some row changed.
  bool Any() const { return any_; }
  // Some colour differs from the one given at the last Take (all black before the
  // first), whether or not a pixel shows it.
  bool ColoursMoved() const { return colours_moved_; }

 private:
  // The colour indices a row shows, one bit each.
  using IndexSet = std::array<std::uint64_t, 4>;

  std::vector<std::uint8_t> indices_;
  std::array<std::uint32_t, 256> colours_{};
  std::vector<ColumnSpan> rows_ = std::vector<ColumnSpan>(kFrameHeight);
  std::vector<IndexSet> used_ = std::vector<IndexSet>(kFrameHeight);
  bool valid_ = false;
  bool any_ = false;
  bool colours_moved_ = false;
};

}  // namespace hosts
