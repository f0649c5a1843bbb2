// The picture as sixel graphics: every pixel of the frame, scaled up to the pixels
// of the 4:3 box of cells, in the frame's own colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/frame_changes.h"
#include "hosts/terminal/sixel_encoder.h"
#include "hosts/terminal/terminal_renderer.h"

namespace hosts::terminal {

// The image's colour registers are the DAC's 256 colours, so no colour is
// quantised; a terminal with fewer registers gets that many colours chosen from
// the frame (libsixel's median cut) whenever the DAC changes. A frame redraws only
// the rows of cells over rows of the frame that changed, each run of them one image
// placed at its first cell (SixelEncoder). The picture is centred on the
// terminal's pixels with bars of the same height above and below it, and never
// reaches the last row: an image there would scroll the screen. The bars are
// left undrawn, showing the black the screen was cleared to.
class SixelRenderer final : public TerminalRenderer {
 public:
  // registers: the terminal's count of colour registers; 0 (not reported) counts
  // as 256. max_width x max_height: the largest image the terminal draws (a
  // larger one it drops whole); 0 when not reported, which leaves only kMaxPixels.
  // The picture is scaled down to fit within it.
  explicit SixelRenderer(int registers, int max_width = 0, int max_height = 0);
  ~SixelRenderer() override;
  SixelRenderer(const SixelRenderer&) = delete;
  SixelRenderer& operator=(const SixelRenderer&) = delete;

  // The most pixels an image spans: a terminal reporting huge cells, or a huge
  // screen, gets a smaller box of cells rather than a frame that takes seconds and
  // gigabytes to encode.
  static constexpr long long kMaxPixels = 1920LL * 1440;

  void Render(const FrameView& frame, const TerminalGeometry& geometry, std::string& out) override;
  void Invalidate() override { valid_ = false; }
  CellBox Box() const override { return box_; }

 private:
  void lay_out(const TerminalGeometry& geometry);
  bool reduce_colours(const FrameView& frame);
  void send_rows(const FrameView& frame, int first_row, int end_row, std::string& out);

  int registers_;
  int max_width_;
  int max_height_;
  TerminalGeometry geometry_;
  CellBox box_;
  int cell_width_ = 0;
  int cell_height_ = 0;
  // The frame column of each pixel column of the box, the frame row of each pixel
  // row; kSixelHole where the pixel is in a bar.
  std::vector<std::uint16_t> source_x_;
  std::vector<std::uint16_t> source_y_;
  std::vector<std::uint8_t> dirty_rows_;  // cell rows of the box to send
  SixelEncoder encoder_;
  std::uint8_t reduced_[256] = {};  // DAC index to register, with fewer than 256
  std::vector<Rgb8> reduced_palette_;
  FrameChanges changes_;
  bool valid_ = false;
};

}  // namespace hosts::terminal
