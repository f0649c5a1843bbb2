// What a Wayland compositor tells the window host beneath SDL: when it has shown
// the window's last content (its presentation feedback where it offers the
// presentation-time protocol, else the surface's frame callbacks), and the refresh
// of its outputs. All of it on an event queue of the host's own, through proxy
// wrappers of SDL's display and surface, so that SDL's own queue and listeners are
// never touched. Off Wayland there is nothing to ask.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "hosts/shared/frame_pacer.h"

struct wl_callback;
struct wl_display;
struct wl_event_queue;
struct wl_output;
struct wl_registry;
struct wl_surface;
struct wp_presentation;
struct wp_presentation_feedback;

namespace hosts::window {

// A wl_output mode's refresh, given in millihertz; unknown for 0 or less (a
// compositor that does not know it).
RefreshRate RateFromMillihertz(std::int32_t millihertz);
// A presentation feedback's refresh interval, given in nanoseconds; unknown for 0
// (an output with no constant refresh).
RefreshRate RateFromRefreshInterval(std::uint32_t nanoseconds);

// The rate the exact pace follows on a display that SDL says refreshes at
// refresh_hz: the display's own (X11's RandR mode, a Wayland output's mode), else
// the refresh interval the compositor gave with a present, else refresh_hz itself.
// A rate that refresh_hz neither rounds nor cuts to is another output's and is
// passed over; with refresh_hz unknown, so is the rate (the clock paces then).
RefreshRate ChooseRefreshRate(RefreshRate own, RefreshRate presented, int refresh_hz);

// One output as it describes itself: where it is in the compositor's space, its
// current mode's size and refresh (millihertz).
struct WaylandOutput {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::int32_t millihertz = 0;
};
// The rate of the output at the display bounds SDL gives (x, y, and the size in
// the compositor's space or in pixels): the only output, or the one placed there,
// or whichever is placed there if all such share one refresh. Unknown when none
// is told apart.
RefreshRate OutputRateAt(const std::vector<WaylandOutput>& outputs, const SDL_Rect& bounds);

// The outputs the compositor on display lists, as they describe themselves; none
// when it does not answer. On a queue of the caller's own, SDL's left alone.
std::vector<WaylandOutput> WaylandOutputs(wl_display* display);
// The refresh rate of the Wayland output that shows window (OutputRateAt over the
// outputs the compositor lists); unknown off Wayland.
RefreshRate WaylandRefreshRate(SDL_Window* window);

// The compositor's word on each of the window's commits, for presents paced by
// its frames. Owned by the surface presenter; the window outlives it.
class WaylandFrames {
 public:
  // Null when window is not a Wayland window.
  static std::unique_ptr<WaylandFrames> Make(SDL_Window* window);
  // For surface on display's connection; null when the compositor does not answer.
  static std::unique_ptr<WaylandFrames> Make(wl_display* display, wl_surface* surface);
  ~WaylandFrames();
  WaylandFrames(const WaylandFrames&) = delete;
  WaylandFrames& operator=(const WaylandFrames&) = delete;

  // Asks to hear when the compositor shows the surface's next commit (the one SDL
  // makes next): its presentation feedback where offered, and a frame callback.
  void Request();
  enum class Wait { kShown, kLate, kLost };
  // Waits until the commit Request asked about has been shown (its feedback's
  // presented event or its frame callback, whichever comes first), for at most
  // limit. kShown at once when nothing is asked about; kLate when the limit passed
  // first (a hidden window, to which many compositors send no frames); kLost when
  // the connection failed (or was cut by the host's watchdog).
  Wait WaitForShown(std::chrono::milliseconds limit);
  // Whether the commit Request asked about has been shown, from what the
  // compositor has sent so far, without waiting: true when nothing is asked about;
  // false while the answer has not come, and once the connection failed.
  bool Answered();
  // The refresh interval of the output that showed the last presented commit, as
  // a rate; unknown before one, or where the compositor gives none.
  RefreshRate PresentedRate() const { return presented_rate_; }
  // The connection may not be touched any more (the window host abandons SDL's):
  // nothing is taken down.
  void Abandon() { abandoned_ = true; }

 private:
  WaylandFrames() = default;
  friend struct WaylandFramesListeners;
  // An answer about a commit (the serial Request gave it) has come.
  void shown(std::uint64_t commit);
  static constexpr std::size_t kMostFeedbacks = 8;
  struct Feedback {
    WaylandFrames* frames;
    wp_presentation_feedback* proxy;
    std::uint64_t commit;
  };

  wl_display* display_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_display* display_wrapper_ = nullptr;
  wl_surface* surface_wrapper_ = nullptr;
  wl_registry* registry_ = nullptr;
  wp_presentation* presentation_ = nullptr;
  wl_callback* callback_ = nullptr;  // the last commit's
  // Each until it is presented or discarded, which may come after the commit's
  // frame callback (the presented time and refresh are the output's, after it).
  std::list<Feedback> feedbacks_;
  std::uint64_t commit_ = 0;  // the last commit asked about
  bool asked_ = false;        // and not yet shown
  bool lost_ = false;
  bool abandoned_ = false;
  RefreshRate presented_rate_;
};

}  // namespace hosts::window
