// The picture through the kitty graphics protocol: the frame itself, 320 x 200
// indexed pixels, which the terminal scales onto the 4:3 box of cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/shared/frame_changes.h"
#include "hosts/terminal/terminal_renderer.h"

namespace hosts::terminal {

// One image, placed once over the box; where the terminal edits images (the
// protocol's frame editing, a=f on frame 1), each later frame edits it in place
// with the rectangles that changed, each an indexed PNG carrying the DAC's
// colours. Where it does not, each frame that changed is the whole image sent
// again under the same number, which replaces it. Nothing accumulates in the
// terminal's image store: a redraw deletes the image with its data before sending
// it anew, and leaving the picture deletes it. The terminal's answers are turned
// off (q=2).
class KittyRenderer final : public TerminalRenderer {
 public:
  // The image number used on the terminal.
  static constexpr int kImageId = 7310;

  explicit KittyRenderer(bool frame_edits = true) : frame_edits_(frame_edits) {}

  void Render(const FrameView& frame, const TerminalGeometry& geometry, std::string& out) override;
  void Invalidate() override { valid_ = false; }
  std::string_view LeaveSequence() const override;
  CellBox Box() const override { return box_; }

 private:
  void send_rectangle(const FrameView& frame, int left, int top, int width, int height, bool first,
                      std::string& out);
  void send_whole_image(const FrameView& frame, std::string& out);

  TerminalGeometry geometry_;
  CellBox box_;
  FrameChanges changes_;
  std::vector<std::uint8_t> png_;
  bool frame_edits_;
  bool valid_ = false;
};

}  // namespace hosts::terminal
