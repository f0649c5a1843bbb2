// The window drawn by SDL's renderer, on a graphics card where there is one: the
// frame as a texture, only its changed rows uploaded, scaled sharp on the card, and
// presents that can wait for the display's vertical sync.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/window/picture_geometry.h"
#include "hosts/window/picture_scaler.h"
#include "hosts/window/window_presenter.h"

namespace hosts::window {

class RendererPresenter final : public WindowPresenter {
 public:
  // With only_in_hardware, null for a renderer that draws with the processor (SDL's
  // software renderer, or OpenGL on a software rasteriser); else null only when no
  // renderer or texture can be made. Asks for vsync.
  static std::unique_ptr<RendererPresenter> Make(SDL_Window* window, Scale scale, bool only_in_hardware);
  ~RendererPresenter() override;
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  Presentation Kind() const override { return Presentation::kRenderer; }
  bool Present() override;
  void TakeFrame() override { take_frame(); }
  bool PresentTaken() override;
  void PresentEachRefresh(int refreshes) override;
  void Invalidate() override;
  bool OffersVsync() const override { return vsync_; }
  void StopVsync() override;
  // On the clock, presents wait for the refresh again while watched: each that
  // waited half a refresh or more was shown by the display's vsync (a hidden
  // window's return at once).
  bool WatchesForFrames() const override { return made_with_vsync_ && renderer_ != nullptr; }
  void WatchFrames(double refresh_seconds) override;
  void StopWatchingFrames() override;
  int ShownInARow() const override { return shown_in_a_row_; }
  void ResumeVsync() override;
  void Abandon() override;
  // The CRT look on the renderer: a second texture, one pixel wide and a row for
  // each screen row of the picture, black with the opacity that dims the row to
  // its level of the beam's profile, laid over the picture (SDL2's renderer has no
  // shaders).
  void UseLook(Look look) override;
  int PictureHeight() const override { return picture_h_; }
  void ShowText(std::vector<std::uint8_t> dots) override;
  void ShowFrame() override;

 private:
  RendererPresenter() = default;
  void take_frame();
  void upload_texture();
  void draw();
  void draw_beam(const SDL_Rect& picture);
  void draw_text(const SDL_Rect& picture);

  Scale scale_ = Scale::kSharp;
  SDL_Renderer* renderer_ = nullptr;
  // The frame as a texture, enlarged by whole multiples into a render target
  // (nearest neighbour), read with linear filtering when drawn to the window;
  // prescaled_ is null when the renderer has no render targets.
  SDL_Texture* frame_texture_ = nullptr;
  SDL_Texture* prescaled_ = nullptr;
  Size prescaled_size_{};
  bool prescaled_stale_ = true;
  bool render_targets_ = false;
  Size max_texture_{};
  bool vsync_ = false;
  bool made_with_vsync_ = false;
  // The watch for the display's refreshes while the clock paces.
  bool watching_ = false;
  double watch_refresh_ = 0;  // seconds
  int shown_in_a_row_ = 0;
  bool whole_ = true;
  DacColours colours_;
  FramePixels changes_;
  int picture_h_ = 0;
  Look look_ = Look::kSharp;
  SDL_Texture* beam_ = nullptr;  // for a picture beam_h_ rows high
  int beam_h_ = 0;
  // The text screen while it is shown (its dots, empty while the frame is), and
  // its lit pixel rows spread over a picture of text_size_, stacked in text_
  // (text_width_ x text_rows_), each run of them a band.
  std::vector<std::uint8_t> text_dots_;
  bool text_stale_ = true;  // the dots changed since they were spread
  Size text_size_{};
  struct TextBand {
    int top = 0;     // the band's first row in the picture
    int rows = 0;
    int packed = 0;  // its first row in text_
  };
  std::vector<TextBand> text_bands_;
  SDL_Texture* text_ = nullptr;
  int text_width_ = 0;
  int text_rows_ = 0;
};

}  // namespace hosts::window
