// The window drawn by the processor: the picture scaled sharp into the window's own
// 32-bit surface (X's shared memory image), only where the frame changed, and only
// those rectangles sent to the display. No vsync: the frame clock paces it.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/window/picture_scaler.h"
#include "hosts/window/window_presenter.h"

namespace hosts::window {

class SurfacePresenter final : public WindowPresenter {
 public:
  // Null when the window's surface is not 32 bits a pixel.
  static std::unique_ptr<SurfacePresenter> Make(SDL_Window* window, Scale scale);

  Presentation Kind() const override { return Presentation::kSurface; }
  bool Present() override;
  void Invalidate() override { whole_ = true; }
  void UseLook(Look look) override;
  int PictureHeight() const override { return picture_.h; }
  void ShowText(std::vector<std::uint8_t> dots) override;
  void ShowFrame() override;

 private:
  SurfacePresenter(SDL_Window* window, Scale scale) : window_(window), scale_(scale) {}
  void take_frame();
  bool present_text();

  SDL_Window* window_;
  Scale scale_;
  SDL_Surface* surface_ = nullptr;
  Size surface_size_{};
  Rect picture_{};
  bool whole_ = true;
  DacColours colours_;
  // The DAC's colours in the surface's pixel format.
  std::array<std::uint32_t, 256> surface_colours_{};
  FramePixels changes_;
  SharpScaler scaler_;
  // The text screen's dots while it is shown, empty while the frame is.
  std::vector<std::uint8_t> text_dots_;
};

}  // namespace hosts::window
