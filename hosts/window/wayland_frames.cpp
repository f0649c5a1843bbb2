/*
 * Asks a Wayland compositor two things over SDL's existing connection: the refresh of its outputs,
 * and whether a window's latest commit has been shown. The rate query is a one-off that binds the
 * outputs, collects their events over two roundtrips and takes everything down again. Commit
 * tracking lasts as long as its object: Request has to run before the commit it asks about, and
 * WaitForShown or Answered then reads the socket and dispatches the queue, which runs the
 * listeners that clear asked_ through shown. A connection failure in either sets lost_, after
 * which Request does nothing and waits return at once.
 */
#include "hosts/window/wayland_frames.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "presentation-time-client.h"

namespace hosts::window {

RefreshRate RateFromMillihertz(std::int32_t millihertz) {
  // The test also keeps a negative value from wrapping to a huge one in the unsigned cast below.
  if (millihertz <= 0) return {};
  // Kept as a ratio, so a fractional rate stays exact: 59940 becomes 59940/1000, or 59.94 Hz.
  return {static_cast<std::uint64_t>(millihertz), 1000};
}

RefreshRate RateFromRefreshInterval(std::uint32_t nanoseconds) {
  if (nanoseconds == 0) return {};
  // One second over the interval: 16,666,667 ns gives just under 60 Hz, with no rounding here.
  return {1'000'000'000, nanoseconds};
}

namespace {

bool agrees(RefreshRate rate, int refresh_hz) {
  if (!rate.Known()) return false;
  const double hz = rate.Hz();
  // Both forms are accepted because a whole-number rate may have been rounded or cut: 59.94 Hz
  // agrees with 60 and with 59, while 75 Hz agrees with neither.
  return std::lround(hz) == refresh_hz || static_cast<int>(hz) == refresh_hz;
}

}  // namespace

// With refresh_hz 60, an own rate of 144 Hz is passed over and a presented 59.94 Hz is taken; if
// that disagrees too, the result is 60/1.
RefreshRate ChooseRefreshRate(RefreshRate own, RefreshRate presented, int refresh_hz) {
  if (refresh_hz <= 0) return {};
  if (agrees(own, refresh_hz)) return own;
  if (agrees(presented, refresh_hz)) return presented;
  return {static_cast<std::uint64_t>(refresh_hz), 1};
}

RefreshRate OutputRateAt(const std::vector<WaylandOutput>& outputs, const SDL_Rect& bounds) {
  // A single output needs no match by position, so bounds that differ from its own coordinates do
  // no harm.
  if (outputs.size() == 1) return RateFromMillihertz(outputs.front().millihertz);
  std::int32_t found = 0;
  for (const WaylandOutput& output : outputs) {
    if (output.x != bounds.x || output.y != bounds.y) continue;
    // Mirrored outputs share a position: two at 60000 give 60 Hz, but 60000 and 75000 cannot be
    // told apart and give unknown. No match at all leaves found at 0, which is unknown too.
    if (found != 0 && found != output.millihertz) return {};
    found = output.millihertz;
  }
  return RateFromMillihertz(found);
}

namespace {

bool wayland_window(SDL_Window* window, SDL_SysWMinfo& info) {
  // SDL reads the version the caller fills in to know the layout of info, so this has to come
  // before SDL_GetWindowWMInfo.
  SDL_VERSION(&info.version);
  return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
         info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display != nullptr && info.info.wl.surface != nullptr;
}

// The outputs' answers, gathered on a queue of the host's own.
struct OutputsSeen {
  std::vector<WaylandOutput> outputs;
  std::vector<wl_output*> bound;
};

// Holds an index and not a pointer to the output, since the outputs vector may reallocate while
// more outputs are being bound.
struct BoundOutput {
  OutputsSeen* seen;
  std::size_t index;
};

void output_geometry(void* data, wl_output* /*output*/, std::int32_t x, std::int32_t y, std::int32_t /*mm_wide*/,
                     std::int32_t /*mm_high*/, std::int32_t /*subpixel*/, const char* /*make*/,
                     const char* /*model*/, std::int32_t /*transform*/) {
  auto* bound = static_cast<BoundOutput*>(data);
  bound->seen->outputs[bound->index].x = x;
  bound->seen->outputs[bound->index].y = y;
}

void output_mode(void* data, wl_output* /*output*/, std::uint32_t flags, std::int32_t width, std::int32_t height,
                 std::int32_t refresh) {
  // An output may also describe modes it is not using; those must not overwrite the current one.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* bound = static_cast<BoundOutput*>(data);
  WaylandOutput& output = bound->seen->outputs[bound->index];
  output.width = width;
  output.height = height;
  output.millihertz = refresh;
}

// Empty but needed: libwayland aborts the process when an event arrives for a null listener entry.
void output_done(void* /*data*/, wl_output* /*output*/) {}
void output_scale(void* /*data*/, wl_output* /*output*/, std::int32_t /*factor*/) {}

// The two null entries are the name and description events, which begin with version 4; the bind
// below asks for 3 at most, so they do not arrive.
constexpr wl_output_listener kOutputListener = {output_geometry, output_mode, output_done, output_scale, nullptr,
                                                nullptr};

// Binds every wl_output the registry lists; the answers come on the next roundtrip.
struct OutputBinder {
  OutputsSeen* seen;
  std::vector<BoundOutput>* bindings;
};

void outputs_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  if (std::strcmp(interface, wl_output_interface.name) != 0) return;
  auto* binder = static_cast<OutputBinder*>(data);
  // Version 3 has all four events used here, and a release.
  auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3U)));
  // The three vectors grow together, so one index means the same output in each of them.
  binder->seen->outputs.emplace_back();
  binder->seen->bound.push_back(output);
  binder->bindings->push_back({binder->seen, binder->seen->outputs.size() - 1});
}

void global_removed(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener kOutputsRegistryListener = {outputs_global, global_removed};

}  // namespace

std::vector<WaylandOutput> WaylandOutputs(wl_display* display) {
  wl_event_queue* queue = wl_display_create_queue(display);
  if (queue == nullptr) return {};
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  // Objects created through the wrapper inherit its queue, so the registry and the outputs bound
  // from it deliver here from the start, and the display proxy SDL uses keeps its own queue.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  OutputsSeen seen;
  // Their addresses are the listeners' data, taken once all are bound.
  std::vector<BoundOutput> bindings;
  OutputBinder binder{&seen, &bindings};
  wl_registry_add_listener(registry, &kOutputsRegistryListener, &binder);
  bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
  for (std::size_t i = 0; i < seen.bound.size(); ++i) {
    wl_output_add_listener(seen.bound[i], &kOutputListener, &bindings[i]);
  }
  // The first roundtrip brought the globals, this one brings the outputs' events. After a failure
  // it is skipped, but the teardown below still runs.
  answered = answered && wl_display_roundtrip_queue(display, queue) >= 0;
  for (wl_output* output : seen.bound) {
    // The release request exists only from version 3; for an older output just the client's proxy
    // is destroyed.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(output)) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output);
    } else {
      wl_output_destroy(output);
    }
  }
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapper);
  // Last, because the proxies above are attached to this queue.
  wl_event_queue_destroy(queue);
  if (!answered) return {};
  return seen.outputs;
}

// Blocks for up to two roundtrips on each call, as nothing is cached.
RefreshRate WaylandRefreshRate(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!wayland_window(window, info)) return {};
  const std::vector<WaylandOutput> outputs = WaylandOutputs(info.info.wl.display);
  SDL_Rect bounds{};
  const int index = SDL_GetWindowDisplayIndex(window);
  if (outputs.empty() || index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0) return {};
  return OutputRateAt(outputs, bounds);
}

// The listeners, friends of WaylandFrames.
struct WaylandFramesListeners {
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t /*version*/) {
    auto* frames = static_cast<WaylandFrames*>(data);
    if (std::strcmp(interface, wp_presentation_interface.name) == 0 && frames->presentation_ == nullptr) {
      frames->presentation_ = static_cast<wp_presentation*>(wl_registry_bind(registry, name, &wp_presentation_interface, 1));
    }
  }
  static void frame_done(void* data, wl_callback* callback, std::uint32_t /*time*/) {
    auto* frames = static_cast<WaylandFrames*>(data);
    wl_callback_destroy(callback);
    frames->callback_ = nullptr;
    // Request destroys the callback before it, so one that fires belongs to the latest commit and
    // needs no serial of its own.
    frames->shown(frames->commit_);
  }
  static void sync_output(void* /*data*/, struct wp_presentation_feedback* /*feedback*/, wl_output* /*output*/) {}
  static void presented(void* data, struct wp_presentation_feedback* /*feedback*/, std::uint32_t /*tv_sec_hi*/,
                        std::uint32_t /*tv_sec_lo*/, std::uint32_t /*tv_nsec*/, std::uint32_t refresh,
                        std::uint32_t /*seq_hi*/, std::uint32_t /*seq_lo*/, std::uint32_t /*flags*/) {
    auto* feedback = static_cast<WaylandFrames::Feedback*>(data);
    WaylandFrames* frames = feedback->frames;
    frames->presented_rate_ = RateFromRefreshInterval(refresh);
    // Copied out first, because forget frees the Feedback it is read from.
    const std::uint64_t commit = feedback->commit;
    forget(feedback);
    frames->shown(commit);
  }
  // Not shown (superseded, or the window hidden): its frame callback may still come.
  static void discarded(void* data, struct wp_presentation_feedback* /*feedback*/) {
    forget(static_cast<WaylandFrames::Feedback*>(data));
  }
  static void forget(WaylandFrames::Feedback* feedback) {
    wp_presentation_feedback_destroy(feedback->proxy);
    std::list<WaylandFrames::Feedback>& list = feedback->frames->feedbacks_;
    // Matched by address, which is the listener's data pointer; a std::list keeps its elements in
    // place while others come and go.
    list.remove_if([feedback](const WaylandFrames::Feedback& f) { return &f == feedback; });
  }
  static void clock_id(void* /*data*/, wp_presentation* /*presentation*/, std::uint32_t /*clock*/) {}
};

namespace {

constexpr wl_registry_listener kRegistryListener = {WaylandFramesListeners::global, global_removed};
constexpr wl_callback_listener kFrameListener = {WaylandFramesListeners::frame_done};
constexpr wp_presentation_feedback_listener kFeedbackListener = {
    WaylandFramesListeners::sync_output, WaylandFramesListeners::presented, WaylandFramesListeners::discarded};

}  // namespace

std::unique_ptr<WaylandFrames> WaylandFrames::Make(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!wayland_window(window, info)) return nullptr;
  return Make(info.info.wl.display, info.info.wl.surface);
}

std::unique_ptr<WaylandFrames> WaylandFrames::Make(wl_display* display, wl_surface* surface) {
  std::unique_ptr<WaylandFrames> frames(new WaylandFrames());
  frames->display_ = display;
  frames->queue_ = wl_display_create_queue(frames->display_);
  if (frames->queue_ == nullptr) return nullptr;
  frames->display_wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(frames->display_));
  frames->surface_wrapper_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
  if (frames->display_wrapper_ == nullptr || frames->surface_wrapper_ == nullptr) return nullptr;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(frames->display_wrapper_), frames->queue_);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(frames->surface_wrapper_), frames->queue_);
  frames->registry_ = wl_display_get_registry(frames->display_wrapper_);
  // The listener keeps this raw address, which stays valid when the unique_ptr is moved to the
  // caller.
  wl_registry_add_listener(frames->registry_, &kRegistryListener, frames.get());
  // Waits for the globals, so presentation_ is settled before the first Request. On the null
  // returns, the destructor takes down whatever was made so far, hence its null checks.
  if (wl_display_roundtrip_queue(frames->display_, frames->queue_) < 0) {
    frames->lost_ = true;
    return nullptr;
  }
  return frames;
}

// What is taken down here is the client's own; requests on a failed connection
// are dropped by the client library.
WaylandFrames::~WaylandFrames() {
  if (abandoned_) return;
  if (callback_ != nullptr) wl_callback_destroy(callback_);
  for (const Feedback& feedback : feedbacks_) wp_presentation_feedback_destroy(feedback.proxy);
  if (presentation_ != nullptr) wp_presentation_destroy(presentation_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (surface_wrapper_ != nullptr) wl_proxy_wrapper_destroy(surface_wrapper_);
  if (display_wrapper_ != nullptr) wl_proxy_wrapper_destroy(display_wrapper_);
  if (queue_ != nullptr) {
    // Sends the destroy requests queued above; pointless once the connection has failed.
    if (!lost_) wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
  }
}

void WaylandFrames::shown(std::uint64_t commit) {
  // Feedback may arrive late: an answer for commit 4 while commit_ is 5 must not end the wait for
  // 5.
  if (commit == commit_) asked_ = false;
}

void WaylandFrames::Request() {
  if (abandoned_ || lost_) return;
  // A frame callback still awaited is for a commit already passed.
  if (callback_ != nullptr) wl_callback_destroy(callback_);
  ++commit_;
  // Both this and the feedback attach to the surface's next commit, so asking after the commit
  // would report on the following one.
  callback_ = wl_surface_frame(surface_wrapper_);
  wl_callback_add_listener(callback_, &kFrameListener, this);
  // A compositor that never answers the feedback (none should) keeps only a few.
  if (presentation_ != nullptr && feedbacks_.size() < kMostFeedbacks) {
    // Stored before its proxy is made, so that the listener can be given the element's final
    // address. With the list full, the frame callback alone answers for this commit.
    Feedback& feedback = feedbacks_.emplace_back(Feedback{this, nullptr, commit_});
    feedback.proxy = wp_presentation_feedback(presentation_, surface_wrapper_);
    wp_presentation_feedback_add_listener(feedback.proxy, &kFeedbackListener, &feedback);
  }
  asked_ = true;
}

WaylandFrames::Wait WaylandFrames::WaitForShown(std::chrono::milliseconds limit) {
  if (abandoned_ || lost_) return Wait::kLost;
  // Fixed once, so interrupted polls and unrelated events use up the limit and do not restart it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (asked_) {
    // What has come already, then the socket read for more, the host's queue
    // dispatched; what comes for SDL's queue waits there for SDL's next look.
    if (wl_display_prepare_read_queue(display_, queue_) != 0) {
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) break;
      continue;
    }
    // The compositor must receive the requests before it can answer. EAGAIN only means the
    // socket's send buffer is full.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      break;
    }
    // Rounded up, so 0.4 ms left polls for 1 ms and does not count as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      wl_display_cancel_read(display_);
      // asked_ stays set, so a later call can still pick up the answer.
      return Wait::kLate;
    }
    pollfd socket{wl_display_get_fd(display_), POLLIN, 0};
    const int ready = ::poll(&socket, 1, static_cast<int>(left.count()));
    if (ready > 0) {
      if (wl_display_read_events(display_) < 0) break;
    } else {
      wl_display_cancel_read(display_);
      if (ready < 0 && errno != EINTR) break;
    }
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) break;
  }
  // Reached by the answer or by a break on failure; lost_ is permanent, so later calls return
  // without touching the connection.
  if (!asked_) return Wait::kShown;
  lost_ = true;
  return Wait::kLost;
}

bool WaylandFrames::Answered() {
  if (abandoned_ || lost_) return false;
  if (!asked_) return true;
  // What has come already, then whatever the socket holds, read at once.
  while (wl_display_prepare_read_queue(display_, queue_) != 0) {
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
      lost_ = true;
      return false;
    }
  }
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    lost_ = true;
    return false;
  }
  pollfd socket{wl_display_get_fd(display_), POLLIN, 0};
  // A zero timeout only looks. A poll error is treated like no news, leaving the question open for
  // the next call.
  if (::poll(&socket, 1, 0) > 0) {
    if (wl_display_read_events(display_) < 0) {
      lost_ = true;
      return false;
    }
  } else {
    wl_display_cancel_read(display_);
  }
  // Reading only fills the queues; the listeners that clear asked_ run here.
  if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
    lost_ = true;
    return false;
  }
  return !asked_;
}

}  // namespace hosts::window
