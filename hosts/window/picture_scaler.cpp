/*
 * Turns palette frames into window pixels and enlarges them, touching only the columns marked as
 * changed. FramePixels keeps the recoloured frame and its changed spans. SharpScaler::Resize works
 * out which frame pixels each screen column and row reads; Draw uses those tables to widen changed
 * frame rows into wide_rows_, then composes screen rows from them. The widened rows persist
 * between calls, so Draw must be told of every change since the last whole drawing.
 */
#include "hosts/window/picture_scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hosts/shared/frame_convert.h"
#include "hosts/shared/sharp_scaling.h"

namespace hosts::window {
void FramePixels::Take(const std::uint8_t* indices, const std::uint32_t* colours) {
  // The comparison comes first, because the spans it yields bound the recolouring below; pixels
  // outside them keep their values from earlier frames.
  changes_.Take(indices, colours);
  if (!changes_.Any()) return;
  for (int y = 0; y < kFrameHeight; ++y) {
    const ColumnSpan span = changes_.Row(y);
    const std::uint8_t* in = indices + y * kFrameWidth;
    std::uint32_t* out = pixels_.data() + y * kFrameWidth;
    for (int x = span.first; x < span.end; ++x) out[x] = colours[in[x]];
  }
}

std::vector<SharpScaler::Tap> SharpScaler::taps(int screen, int frame) { return SharpTaps(screen, frame); }

// Rebuilds every table that depends on the size or the beam, which is why UseBeam has no effect
// until this runs. A picture with either side empty becomes 0 x 0, which Draw takes as nothing to
// do.
void SharpScaler::Resize(Size picture) {
  if (picture.w <= 0 || picture.h <= 0) picture = {};
  size_ = picture;
  columns_ = picture.w > 0 ? taps(picture.w, kFrameWidth) : std::vector<Tap>{};
  rows_ = picture.h > 0 ? taps(picture.h, kFrameHeight) : std::vector<Tap>{};
  column_source_.clear();
  blended_columns_.clear();
  for (int i = 0; i < picture.w; ++i) {
    column_source_.push_back(columns_[i].source);
    if (columns_[i].weight > 0) blended_columns_.push_back(i);
  }
  // A screen column reads one frame column, or two where they meet, and both only
  // move right from column to column: the columns that read any of a run of frame
  // columns are one run too, even where the picture is narrower than the frame and
  // leaves frame columns unread.
  column_reach_.assign(kFrameWidth, ColumnSpan{picture.w, 0});
  // Both indices only advance, so one pass fills the table. With sources 0, 0, 1, 1 and a blend on
  // the second screen column, frame column 0 gets [0, 2) and frame column 1 gets [1, 4): the
  // blended column is in both.
  int first = 0;
  int past = 0;
  for (int x = 0; x < kFrameWidth; ++x) {
    while (first < picture.w && columns_[first].source + (columns_[first].weight > 0 ? 1 : 0) < x) ++first;
    while (past < picture.w && columns_[past].source <= x) ++past;
    column_reach_[x] = {first, past};
  }
  wide_rows_.assign(static_cast<std::size_t>(picture.w) * kFrameHeight, 0);
  beam_rows_.clear();
  dim_levels_.clear();
  dim_of_row_.clear();
  dim_wide_rows_.clear();
  if (beam_asked_ && picture.w > 0) beam_rows_ = BeamRows(picture.h, kFrameHeight);
  for (const BeamRow& row : beam_rows_) {
    int dim = -1;
    if (row.level != kBeamFull) {
      // Equal levels share one entry, so a frame row is dimmed once per level however many screen
      // rows use it. A row at full level keeps -1 and reads wide_rows_ directly.
      auto found = std::find(dim_levels_.begin(), dim_levels_.end(), row.level);
      if (found == dim_levels_.end()) found = dim_levels_.insert(dim_levels_.end(), row.level);
      dim = static_cast<int>(found - dim_levels_.begin());
    }
    dim_of_row_.push_back(dim);
  }
  dim_wide_rows_.assign(dim_levels_.size(), wide_rows_);
  whole_ = true;
}

// Every column as its nearest frame pixel, then the few where two meet.
void SharpScaler::widen(const std::uint32_t* in, ColumnSpan reach, std::uint32_t* wide) const {
  for (int i = reach.first; i < reach.end; ++i) wide[i] = in[column_source_[i]];
  for (const int i : blended_columns_) {
    if (i < reach.first || i >= reach.end) continue;
    const Tap t = columns_[i];
    wide[i] = BlendPixels(in[t.source], in[t.source + 1], t.weight);
  }
}

const std::vector<Rect>& SharpScaler::Draw(const std::uint32_t* pixels, const std::vector<ColumnSpan>& changed,
                                           std::uint32_t* destination, int pitch) {
  drawn_.clear();
  if (size_.w == 0) return drawn_;
  // After a resize nothing of the picture is drawn yet.
  static const std::vector<ColumnSpan> every_row(kFrameHeight, ColumnSpan{0, kFrameWidth});
  const std::vector<ColumnSpan>& rows = whole_ ? every_row : changed;
  whole_ = false;
  const int width = size_.w;
  // Needs a non-empty span, since it looks up span.end - 1. Both ends of the reach never fall from
  // one frame column to the next, so the first and last columns bound all those between.
  const auto screen_columns = [&](ColumnSpan span) {
    return ColumnSpan{column_reach_[span.first].first, column_reach_[span.end - 1].end};
  };

  for (int y = 0; y < kFrameHeight; ++y) {
    if (rows[y].Empty()) continue;
    const ColumnSpan reach = screen_columns(rows[y]);
    if (reach.Empty()) continue;  // only frame columns that no screen column reads
    const std::uint32_t* in = pixels + y * kFrameWidth;
    const std::size_t offset = static_cast<std::size_t>(y) * width;
    widen(in, reach, wide_rows_.data() + offset);
    // The beam's darker copies: the frame row dimmed first, its 320 pixels, then
    // enlarged as the full one.
    for (std::size_t k = 0; k < dim_levels_.size(); ++k) {
      for (int x = rows[y].first; x < rows[y].end; ++x) dim_row_[x] = DimColour(in[x], dim_levels_[k]);
      // A screen column at the edge of the reach may blend with the frame column just outside the
      // changed span. dim_row_ can still hold another row or level there, so one neighbour on each
      // side is dimmed too, clipped to the frame.
      const int left = std::max(0, rows[y].first - 1);
      const int right = std::min(kFrameWidth, rows[y].end + 1);
      for (int x = left; x < rows[y].first; ++x) dim_row_[x] = DimColour(in[x], dim_levels_[k]);
      for (int x = rows[y].end; x < right; ++x) dim_row_[x] = DimColour(in[x], dim_levels_[k]);
      widen(dim_row_.data(), reach, dim_wide_rows_[k].data() + offset);
    }
  }

  const auto note_drawn = [&](int j, ColumnSpan reach) {
    // A row directly below the last rectangle widens it to the union: columns [40, 60) on row 10
    // and [50, 90) on row 11 give x 40, width 50, height 2. A rectangle can therefore include
    // pixels this call did not write.
    if (!drawn_.empty() && drawn_.back().y + drawn_.back().h == j) {
      Rect& run = drawn_.back();
      const int right = std::max(run.x + run.w, reach.end);
      run.x = std::min(run.x, reach.first);
      run.w = right - run.x;
      ++run.h;
    } else {
      drawn_.push_back({reach.first, j, reach.end - reach.first, 1});
    }
  };

  // With the beam each screen row reads a single frame row, so a change in the frame row below it
  // does not matter here.
  if (!beam_rows_.empty()) {
    for (int j = 0; j < size_.h; ++j) {
      const int line = beam_rows_[j].line;
      const ColumnSpan span = rows[line];
      if (span.Empty()) continue;
      const ColumnSpan reach = screen_columns(span);
      const int dim = dim_of_row_[j];
      const std::uint32_t* from = (dim < 0 ? wide_rows_ : dim_wide_rows_[dim]).data() +
                                  static_cast<std::size_t>(line) * width;
      auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(destination) +
                                                   static_cast<std::ptrdiff_t>(j) * pitch);
      std::memcpy(out + reach.first, from + reach.first,
                  static_cast<std::size_t>(reach.end - reach.first) * sizeof(std::uint32_t));
      note_drawn(j, reach);
    }
    return drawn_;
  }

  for (int j = 0; j < size_.h; ++j) {
    const Tap t = rows_[j];
    ColumnSpan span = rows[t.source];
    // A blended screen row must be redrawn when either of its two frame rows changed, over the
    // columns of both. The unchanged one needs no widening, as wide_rows_ still holds it from an
    // earlier Draw.
    if (t.weight > 0 && !rows[t.source + 1].Empty()) {
      const ColumnSpan below = rows[t.source + 1];
      span = span.Empty() ? below : ColumnSpan{std::min(span.first, below.first), std::max(span.end, below.end)};
    }
    if (span.Empty()) continue;
    const ColumnSpan reach = screen_columns(span);
    if (reach.Empty()) continue;
    auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(destination) +
                                                 static_cast<std::ptrdiff_t>(j) * pitch);
    const std::uint32_t* upper = wide_rows_.data() + static_cast<std::size_t>(t.source) * width;
    if (t.weight == 0) {
      std::memcpy(out + reach.first, upper + reach.first,
                  static_cast<std::size_t>(reach.end - reach.first) * sizeof(std::uint32_t));
    } else {
      const std::uint32_t* lower = upper + width;
      for (int i = reach.first; i < reach.end; ++i) out[i] = BlendPixels(upper[i], lower[i], t.weight);
    }
    note_drawn(j, reach);
  }
  return drawn_;
}

}  // namespace hosts::window
