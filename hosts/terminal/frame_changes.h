// Which rows of the frame changed since the last frame a renderer drew, and where
// in each row: the pixels the program drew and the pixels whose colour moved with
// the DAC. What lets the terminal renderers work only on what changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hosts/terminal/terminal_renderer.h"

namespace hosts::terminal {

class FrameChanges {
 public:
  // Frame columns [first, end) of one row that changed; empty when none did.
  struct Span {
    int first = 0;
    int end = 0;
    bool Changed() const { return end > first; }
  };

  // Compares frame with the last one given and keeps it for the next call. full:
  // every row counts as changed, all of it (the first frame, a redraw).
  void Update(const FrameView& frame, bool full);

  const Span& Row(int y) const { return rows_[static_cast<std::size_t>(y)]; }
  bool Any() const { return any_; }
  // Some palette entry has another colour than at the last call.
  bool ColoursMoved() const { return colours_moved_; }

 private:
  using IndexSet = std::array<std::uint64_t, 4>;

  std::vector<std::uint8_t> last_pixels_;
  Rgb8Palette last_palette_{};
  std::array<Span, kFrameHeight> rows_{};
  std::array<IndexSet, kFrameHeight> row_indices_{};  // the colour indices each row holds
  bool any_ = false;
  bool colours_moved_ = false;
};

}  // namespace hosts::terminal
