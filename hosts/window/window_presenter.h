// What the window host draws with: one interface for its two ways of putting the
// frame in the window (the processor into the window's own surface, or SDL's
// renderer on a graphics card), chosen once when the window opens.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hosts/shared/beam_profile.h"
#include "hosts/shared/frame_pacer.h"

#include "hosts/shared/whole_scale.h"

namespace hosts::window {

// How an open window is drawn.
enum class Presentation { kNone, kSurface, kRenderer };

// Keeps what the window shows and brings it up to the frame as it stands (the
// 64000 indices of the frame buffer and the DAC's colours), only where something
// changed: pixels the program drew and pixels whose colour moved with the DAC. The
// picture is placed in the window between black bars at the scale chosen
// (PlacePicture). Owned by the window
// host, one for each window it opens; the window outlives it.
class WindowPresenter {
 public:
  virtual ~WindowPresenter() = default;

  virtual Presentation Kind() const = 0;

  // Takes the frame and shows what changed since the last present: nothing when
  // nothing did, the whole window (bars too) after Invalidate or when the window's
  // size changed. True when it presented.
  virtual bool Present() = 0;

  // Takes the frame as it stands without showing it, for PresentTaken to show
  // later, before anything else takes a frame: a frame point that a key cut short
  // leaves its frame so, for the text screen to take its place at once or for the
  // next frame point to show it.
  virtual void TakeFrame() {}
  // Shows what TakeFrame took, as Present would have. True when it presented.
  virtual bool PresentTaken() { return Present(); }

  // Takes the frame and presents the whole window refreshes times, each present
  // waiting for the display's next refresh while vsync is on: the presents are
  // then the clock. Only for a presenter that OffersVsync.
  virtual void PresentEachRefresh(int refreshes) { (void)refreshes; }

  // What the window shows is unknown (exposed, resized, full screen switched, the
  // graphics card's targets lost): the next present draws all of it.
  virtual void Invalidate() = 0;

  // Whether presents were set to wait for the display's refresh; StopVsync makes
  // them return at once, so that a clock can pace instead.
  virtual bool OffersVsync() const { return false; }
  virtual void StopVsync() {}
  // Once vsync was given up because the display's frames stopped (a hidden or
  // minimised window), the clock paces; these tell it when they come again.
  // WatchesForFrames: whether the presenter can ask that cheaply while the clock
  // paces. WatchFrames: from the next present on, each asks whether the display
  // shows it within about a refresh of refresh_seconds, until StopWatchingFrames.
  // ShownInARow: how many of the latest answered presents in a row were shown so,
  // 0 after one that was not. ResumeVsync: presents wait for the display again
  // (OffersVsync), the watch over.
  virtual bool WatchesForFrames() const { return false; }
  virtual void WatchFrames(double refresh_seconds) { (void)refresh_seconds; }
  virtual void StopWatchingFrames() {}
  virtual int ShownInARow() const { return 0; }
  virtual void ResumeVsync() {}
  // The refresh the display reported with the last present it showed, where it
  // reports one (a Wayland compositor's presentation feedback); unknown otherwise.
  virtual RefreshRate PresentedRate() const { return {}; }

  // The window or the display's connection is gone: what the presenter made of
  // SDL's is left as it is, since taking it down would wait for the server.
  virtual void Abandon() {}

  // Draws the frame in look from the next present on, which is a whole one: the
  // CRT look as the beam's profile where the picture is at least three screen
  // rows a line (PictureHeight tells), sharp otherwise.
  virtual void UseLook(Look look) = 0;
  // The picture's height in screen pixels at the last present; 0 before it.
  virtual int PictureHeight() const = 0;

  // Shows the text screen in place of the frame from now on and presents it:
  // dots are its 720 x 400 dots (DrawTextDots), spread over the picture's 4:3
  // place. Each later present draws them again only when the window needs it.
  virtual void ShowText(std::vector<std::uint8_t> dots) = 0;
  // Back to the frame, from the next present on (a whole one).
  virtual void ShowFrame() = 0;
};

// The presenter for window: SDL's renderer when asked for (ZELTOGRAM_PRESENT=
// renderer; =surface asks for the surface), or when not asked and the renderer is a graphics card's; else the
// window's own surface when it has 32-bit pixels, else SDL's renderer in whatever
// form it takes (a 16-bit display, say). Null when none can draw, with SDL's error
// set. Creating a renderer may make SDL replace the window's X window: called while
// the window is still hidden.
std::unique_ptr<WindowPresenter> ChoosePresenter(SDL_Window* window, Scale scale);

}  // namespace hosts::window
