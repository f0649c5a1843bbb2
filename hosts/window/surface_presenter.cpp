#include "hosts/window/surface_presenter.h"

#include <vector>

#include "platform/video_bios.h"

namespace hosts::window {

std::unique_ptr<SurfacePresenter> SurfacePresenter::Make(SDL_Window* window) {
  SDL_Surface* own = SDL_GetWindowSurface(window);
  if (own == nullptr || own->format->BytesPerPixel != 4) return nullptr;
  return std::unique_ptr<SurfacePresenter>(new SurfacePresenter(window));
}

void SurfacePresenter::take_frame() {
  if (colours_.Refresh() && surface_ != nullptr) {
    const Rgb8Palette& palette = colours_.Palette();
    for (int c = 0; c < 256; ++c) {
      surface_colours_[c] = SDL_MapRGB(surface_->format, palette[c].red, palette[c].green, palette[c].blue);
    }
  }
  changes_.Take(platform::FrameBuffer(), surface_colours_.data());
}

// The window's pixels are the picture enlarged where the frame changed, and only
// those parts go to the display.
bool SurfacePresenter::Present() {
  SDL_Surface* now = SDL_GetWindowSurface(window_);
  if (now == nullptr) return false;
  const Size now_size{now->w, now->h};
  if (now != surface_ || !(now_size == surface_size_)) {
    surface_ = now;
    surface_size_ = now_size;
    whole_ = true;
    picture_ = Letterbox(now->w, now->h);
    scaler_.Resize({picture_.w, picture_.h});
    colours_.Invalidate();  // the window's pixel format may differ
  }
  take_frame();
  if (whole_) {
    // A new surface, or one whose pixels SDL may have replaced: all of it afresh.
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    scaler_.Invalidate();
  }
  auto* origin = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface_->pixels) +
                                                  static_cast<std::ptrdiff_t>(picture_.y) * surface_->pitch) +
                 picture_.x;
  const std::vector<Rect>& drawn = scaler_.Draw(changes_.Pixels(), changes_.Rows(), origin, surface_->pitch);
  if (whole_) {
    SDL_UpdateWindowSurface(window_);
  } else if (!drawn.empty()) {
    std::vector<SDL_Rect> rects;
    rects.reserve(drawn.size());
    for (const Rect& r : drawn) rects.push_back({picture_.x + r.x, picture_.y + r.y, r.w, r.h});
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  } else {
    return false;  // nothing changed: nothing to show again
  }
  whole_ = false;
  return true;
}

}  // namespace hosts::window
