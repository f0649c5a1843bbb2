// The window drawn by the processor: the picture scaled sharp into the window's own
// 32-bit surface (X's shared memory image, or on Wayland the texture SDL keeps
// it in), only where the frame changed, and only those rectangles sent to the
// display. On X11 no vsync: the frame clock paces it. On Wayland the compositor's
// word that it has shown each commit (WaylandFrames) paces it, where it comes.
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/window/picture_scaler.h"
#include "hosts/window/wayland_frames.h"
#include "hosts/window/window_presenter.h"

namespace hosts::window {

class SurfacePresenter final : public WindowPresenter {
 public:
  // Null when the window's surface is not 32 bits a pixel.
  static std::unique_ptr<SurfacePresenter> Make(SDL_Window* window, Scale scale);

  Presentation Kind() const override { return Presentation::kSurface; }
  bool Present() override { return present(true); }
  void TakeFrame() override { take_frame(); }
  bool PresentTaken() override { return present(false); }
  // Each refresh waits until the compositor has shown the commit before, then
  // commits: the frame's changes first, then the same again. A wait that outlasts
  // kFrameLimit (a hidden window that is sent no frames) gives the pacing up to
  // the clock: OffersVsync is false until ResumeVsync.
  void PresentEachRefresh(int refreshes) override;
  bool OffersVsync() const override { return frames_ != nullptr && vsync_; }
  void StopVsync() override { vsync_ = false; }
  // On the clock, each commit asks for the compositor's frame (WaylandFrames), the
  // answer looked for at the next commit without waiting: shown when it came
  // within three refreshes.
  bool WatchesForFrames() const override { return frames_ != nullptr; }
  void WatchFrames(double refresh_seconds) override;
  void StopWatchingFrames() override { watching_ = false; }
  int ShownInARow() const override { return shown_in_a_row_; }
  void ResumeVsync() override {
    watching_ = false;
    vsync_ = true;
  }
  RefreshRate PresentedRate() const override;
  void Abandon() override;
  void Invalidate() override { whole_ = true; }
  void UseLook(Look look) override;
  int PictureHeight() const override { return picture_.h; }
  void ShowText(std::vector<std::uint8_t> dots) override;
  void ShowFrame() override;

 private:
  // Long enough for a compositor slowed by a busy machine; a window that no frame
  // reaches plays on the clock after it.
  static constexpr std::chrono::milliseconds kFrameLimit{500};

  SurfacePresenter(SDL_Window* window, Scale scale) : window_(window), scale_(scale) {}
  void take_frame();
  bool present(bool take);
  bool present_text();
  // Commits what the window shows again, for a refresh with nothing new.
  void present_again();
  // Just before a commit while the compositor's frames are watched for.
  void before_commit();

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
  // The compositor's frames, on Wayland.
  std::unique_ptr<WaylandFrames> frames_;
  bool vsync_ = true;
  // The watch for the compositor's frames while the clock paces.
  bool watching_ = false;
  bool watch_asked_ = false;  // about the commit made at watch_asked_at_
  std::chrono::steady_clock::time_point watch_asked_at_{};
  std::chrono::steady_clock::duration answer_limit_{};
  int shown_in_a_row_ = 0;
  Look look_ = Look::kSharp;  // which the text screen is spread in
};

}  // namespace hosts::window
