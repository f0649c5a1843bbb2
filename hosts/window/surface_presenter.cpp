#include "hosts/window/surface_presenter.h"

#include <utility>
#include <vector>

#include "hosts/shared/text_screen_picture.h"
#include "platform/video_bios.h"

namespace hosts::window {

std::unique_ptr<SurfacePresenter> SurfacePresenter::Make(SDL_Window* window, Scale scale) {
  SDL_Surface* own = SDL_GetWindowSurface(window);
  if (own == nullptr || own->format->BytesPerPixel != 4) return nullptr;
  std::unique_ptr<SurfacePresenter> presenter(new SurfacePresenter(window, scale));
  presenter->frames_ = WaylandFrames::Make(window);
  return presenter;
}

void SurfacePresenter::PresentEachRefresh(int refreshes) {
  for (int i = 0; i < refreshes; ++i) {
    if (OffersVsync()) {
      const WaylandFrames::Wait wait = frames_->WaitForShown(kFrameLimit);
      if (wait != WaylandFrames::Wait::kShown) vsync_ = false;
    }
    if (OffersVsync()) frames_->Request();
    if (i > 0 || !Present()) present_again();
  }
}

void SurfacePresenter::WatchFrames(double refresh_seconds) {
  watching_ = true;
  watch_asked_ = false;
  shown_in_a_row_ = 0;
  // Three refreshes, or as many of a 60 Hz display's where the rate is unknown.
  const double refresh = refresh_seconds > 0 ? refresh_seconds : 1.0 / 60;
  answer_limit_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(3 * refresh));
}

void SurfacePresenter::before_commit() {
  if (!watching_ || frames_ == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (watch_asked_) {
    if (frames_->Answered()) {
      ++shown_in_a_row_;
    } else if (now - watch_asked_at_ > answer_limit_) {
      shown_in_a_row_ = 0;
    } else {
      return;  // its answer may still come in time: this commit is not asked about
    }
  }
  frames_->Request();
  watch_asked_ = true;
  watch_asked_at_ = now;
}

void SurfacePresenter::present_again() {
  if (surface_ == nullptr) return;
  // One pixel sent again: SDL commits the whole of what it keeps.
  const SDL_Rect pixel{picture_.x, picture_.y, 1, 1};
  SDL_UpdateWindowSurfaceRects(window_, &pixel, 1);
}

RefreshRate SurfacePresenter::PresentedRate() const {
  return frames_ != nullptr ? frames_->PresentedRate() : RefreshRate{};
}

void SurfacePresenter::Abandon() {
  if (frames_ != nullptr) frames_->Abandon();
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
bool SurfacePresenter::present(bool take) {
  SDL_Surface* now = SDL_GetWindowSurface(window_);
  if (now == nullptr) return false;
  const Size now_size{now->w, now->h};
  if (now != surface_ || !(now_size == surface_size_)) {
    surface_ = now;
    surface_size_ = now_size;
    whole_ = true;
    picture_ = PlacePicture(scale_, now->w, now->h);
    scaler_.Resize({picture_.w, picture_.h});
    colours_.Invalidate();  // the window's pixel format may differ
  }
  if (!text_dots_.empty()) return present_text();
  if (take) take_frame();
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
    before_commit();
    SDL_UpdateWindowSurface(window_);
  } else if (!drawn.empty()) {
    std::vector<SDL_Rect> rects;
    rects.reserve(drawn.size());
    for (const Rect& r : drawn) rects.push_back({picture_.x + r.x, picture_.y + r.y, r.w, r.h});
    before_commit();
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  } else {
    return false;  // nothing changed: nothing to show again
  }
  whole_ = false;
  return true;
}

void SurfacePresenter::UseLook(Look look) {
  look_ = look;
  scaler_.UseBeam(look == Look::kCrt);
  scaler_.Resize({picture_.w, picture_.h});
  whole_ = true;
}

void SurfacePresenter::ShowText(std::vector<std::uint8_t> dots) {
  text_dots_ = std::move(dots);
  whole_ = true;
  Present();
}

void SurfacePresenter::ShowFrame() {
  text_dots_.clear();
  whole_ = true;
}

// The text screen, drawn afresh only when the window needs it: it changes only
// when the program writes to it, which shows it again.
bool SurfacePresenter::present_text() {
  if (!whole_) return false;
  SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
  std::array<std::uint32_t, 256> greys{};
  for (int g = 0; g < 256; ++g) {
    greys[g] = SDL_MapRGB(surface_->format, static_cast<Uint8>(g), static_cast<Uint8>(g), static_cast<Uint8>(g));
  }
  const std::vector<std::uint8_t> grey = SpreadTextDots(text_dots_, picture_.w, picture_.h, look_);
  for (int j = 0; j < picture_.h; ++j) {
    auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface_->pixels) +
                                                 static_cast<std::ptrdiff_t>(picture_.y + j) * surface_->pitch) +
                picture_.x;
    const std::uint8_t* in = grey.data() + static_cast<std::size_t>(j) * picture_.w;
    for (int i = 0; i < picture_.w; ++i) out[i] = greys[in[i]];
  }
  SDL_UpdateWindowSurface(window_);
  whole_ = false;
  return true;
}

}  // namespace hosts::window
