// The window drawn by SDL's renderer, on a graphics card where there is one: the
// frame as a texture, only its changed rows uploaded, scaled sharp on the card, and
// presents that can wait for the display's vertical sync.
#pragma once

#include <SDL.h>

#include <memory>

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
  static std::unique_ptr<RendererPresenter> Make(SDL_Window* window, bool only_in_hardware);
  ~RendererPresenter() override;
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  Presentation Kind() const override { return Presentation::kRenderer; }
  bool Present() override;
  void PresentEachRefresh(int refreshes) override;
  void Invalidate() override;
  bool OffersVsync() const override { return vsync_; }
  void StopVsync() override;
  void Abandon() override;

 private:
  RendererPresenter() = default;
  void take_frame();
  void upload_texture();
  void draw();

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
  bool whole_ = true;
  DacColours colours_;
  FrameChanges changes_;
};

}  // namespace hosts::window
