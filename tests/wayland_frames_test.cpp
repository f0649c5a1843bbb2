// The refresh rate the exact pace follows, from what X11, a Wayland compositor and
// SDL tell; the compositor's answers to a surface's commits, from a compositor of
// the test's own in its process; and the window's pacing when the display's
// frames stop coming, and when they come back.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hosts/window/present_pacing.h"
#include "hosts/window/wayland_frames.h"
// The presentation-time protocol's interfaces, generated for the window host.
#include "presentation-time-client.h"

namespace hosts::window {
namespace {

bool same(RefreshRate a, RefreshRate b) { return a.refreshes == b.refreshes && a.seconds == b.seconds; }

TEST(RefreshRate, FromAWaylandOutputsModeAndAPresentsRefreshInterval) {
  EXPECT_TRUE(same(RateFromMillihertz(59940), {59940, 1000}));
  EXPECT_TRUE(same(RateFromMillihertz(60000), {60000, 1000}));
  EXPECT_FALSE(RateFromMillihertz(0).Known());  // a compositor that does not know
  EXPECT_FALSE(RateFromMillihertz(-1).Known());
  EXPECT_TRUE(same(RateFromRefreshInterval(16'683'350), {1'000'000'000, 16'683'350}));
  EXPECT_NEAR(RateFromRefreshInterval(16'683'350).Hz(), 59.94, 0.001);
  EXPECT_FALSE(RateFromRefreshInterval(0).Known());  // no constant refresh
}

TEST(RefreshRate, TheDisplaysOwnFirstThenThePresentsThenSdlsWholeNumber) {
  const RefreshRate mode{59940, 1000};
  const RefreshRate presented{1'000'000'000, 16'683'350};
  const RefreshRate other_output{144000, 1000};
  const struct {
    const char* what;
    RefreshRate own;
    RefreshRate presented;
    int hz;
    RefreshRate chosen;
  } cases[] = {
      {"the mode's own, which SDL rounds", mode, presented, 60, mode},
      {"the mode's own, which SDL cuts", mode, {}, 59, mode},
      {"no mode's: the presents'", {}, presented, 60, presented},
      {"another output's mode: the presents'", other_output, presented, 60, presented},
      {"nothing that fits: SDL's", other_output, {1'000'000'000, 6'944'444}, 60, {60, 1}},
      {"nothing told: SDL's", {}, {}, 75, {75, 1}},
      {"SDL knows no rate: none", mode, presented, 0, {}},
  };
  for (const auto& c : cases) {
    const RefreshRate chosen = ChooseRefreshRate(c.own, c.presented, c.hz);
    EXPECT_TRUE(same(chosen, c.chosen)) << c.what << ": " << chosen.refreshes << "/" << chosen.seconds;
  }
}

TEST(RefreshRate, OfTheWaylandOutputWhereSdlPlacesTheDisplay) {
  const WaylandOutput left{0, 0, 1920, 1080, 60000};
  const WaylandOutput right{1920, 0, 2560, 1440, 143856};
  const WaylandOutput right_too{1920, 0, 2560, 1440, 59951};
  const struct {
    const char* what;
    std::vector<WaylandOutput> outputs;
    SDL_Rect bounds;
    RefreshRate rate;
  } cases[] = {
      {"the only one, wherever SDL puts it", {right}, {0, 0, 1280, 720}, {143856, 1000}},
      {"the one at the display's place", {left, right}, {1920, 0, 1280, 720}, {143856, 1000}},
      {"the other one", {left, right}, {0, 0, 1920, 1080}, {60000, 1000}},
      {"two there of different rates: none", {left, right, right_too}, {1920, 0, 2560, 1440}, {}},
      {"none there", {left, right}, {100, 0, 1920, 1080}, {}},
      {"none at all", {}, {0, 0, 1920, 1080}, {}},
  };
  for (const auto& c : cases) {
    const RefreshRate rate = OutputRateAt(c.outputs, c.bounds);
    EXPECT_TRUE(same(rate, c.rate)) << c.what << ": " << rate.refreshes << "/" << rate.seconds;
  }
}

// A compositor of the test's own, on its own thread, with one client on a socket
// pair: wl_compositor's surfaces, whose commits it answers as a test asks (frame
// callbacks, and presentation feedback where it offers wp_presentation), or not
// at all, as for a hidden window.
class TestCompositor {
 public:
  struct Answers {
    Answers(bool frames = true, bool presentation = false, std::uint32_t refresh = 0, bool feedback_one_late = false,
            std::vector<WaylandOutput> outputs = {})
        : frames(frames),
          presentation(presentation),
          refresh(refresh),
          feedback_one_late(feedback_one_late),
          outputs(std::move(outputs)) {}
    bool frames;                         // frame callbacks done at each commit
    bool presentation;                   // wp_presentation offered
    std::uint32_t refresh;               // with feedback presented at this interval (ns)
    bool feedback_one_late;              // each feedback presented only at the next commit
    std::vector<WaylandOutput> outputs;  // wl_output globals, each with a mode it is not in first
  };

  explicit TestCompositor(Answers answers) : answers_(answers) {
    server_ = wl_display_create();
    wl_global_create(server_, &wl_compositor_interface, 4, this, bind_compositor);
    if (answers_.presentation) wl_global_create(server_, &wp_presentation_interface, 1, this, bind_presentation);
    for (const WaylandOutput& output : answers_.outputs) {
      wl_global_create(server_, &wl_output_interface, 4, const_cast<WaylandOutput*>(&output), bind_output);
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    client_fd_ = fds[1];
    wl_client_create(server_, fds[0]);
    thread_ = std::thread([this] {
      wl_event_loop* loop = wl_display_get_event_loop(server_);
      while (!quit_) {
        wl_event_loop_dispatch(loop, 5);
        wl_display_flush_clients(server_);
      }
    });
  }
  ~TestCompositor() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    wl_display_destroy_clients(server_);
    wl_display_destroy(server_);
  }
  int ClientFd() const { return client_fd_; }
  int Commits() const { return commits_; }
  // The most feedbacks the client held at once, none of them answered or destroyed.
  int MostFeedbacksHeld() const { return most_feedbacks_held_; }

 private:
  static TestCompositor* of(wl_resource* resource) {
    return static_cast<TestCompositor*>(wl_resource_get_user_data(resource));
  }
  static void forget(std::vector<wl_resource*>& list, wl_resource* resource) {
    std::erase(list, resource);
  }
  static void callback_gone(wl_resource* resource) { forget(of(resource)->callbacks_, resource); }
  static void feedback_gone(wl_resource* resource) {
    --of(resource)->feedbacks_held_;
    forget(of(resource)->feedbacks_, resource);
    forget(of(resource)->late_feedbacks_, resource);
  }
  static void present(wl_resource* feedback, std::uint32_t refresh) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto seconds = static_cast<std::uint64_t>(now.tv_sec);
    wl_resource_post_event(feedback, 1, static_cast<std::uint32_t>(seconds >> 32), static_cast<std::uint32_t>(seconds),
                           static_cast<std::uint32_t>(now.tv_nsec), refresh, 0u, 0u, 0u);
    wl_resource_destroy(feedback);
  }
  void commit() {
    ++commits_;
    if (answers_.feedback_one_late) {
      for (wl_resource* feedback : std::vector<wl_resource*>(late_feedbacks_)) present(feedback, answers_.refresh);
      late_feedbacks_ = feedbacks_;
    } else if (answers_.refresh != 0) {
      for (wl_resource* feedback : std::vector<wl_resource*>(feedbacks_)) present(feedback, answers_.refresh);
    }
    feedbacks_.clear();
    if (!answers_.frames) return;
    for (wl_resource* callback : std::vector<wl_resource*>(callbacks_)) {
      wl_callback_send_done(callback, 0);
      wl_resource_destroy(callback);
    }
  }

  static void bind_compositor(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    static const struct wl_compositor_interface compositor_requests = {
        .create_surface =
            [](wl_client* client, wl_resource* compositor, std::uint32_t id) {
              wl_resource* surface =
                  wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
              wl_resource_set_implementation(surface, &kSurface, of(compositor), nullptr);
            },
        .create_region = [](wl_client*, wl_resource*, std::uint32_t) {},
    };
    wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &compositor_requests, data, nullptr);
  }
  static const struct wl_surface_interface kSurface;

  static void bind_output(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    static const struct wl_output_interface output_requests = {
        .release = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
    };
    const auto& output = *static_cast<const WaylandOutput*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &output_requests, nullptr, nullptr);
    wl_output_send_geometry(resource, output.x, output.y, 600, 340, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_PREFERRED, 640, 480, 75000);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, output.width, output.height, output.millihertz);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(resource, 1);
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(resource);
  }

  static void bind_presentation(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    // wp_presentation's requests: destroy, feedback.
    struct Presentation {
      void (*destroy)(wl_client*, wl_resource*);
      void (*feedback)(wl_client*, wl_resource*, wl_resource*, std::uint32_t);
    };
    static const Presentation presentation_requests = {
        [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
        [](wl_client* client, wl_resource* presentation, wl_resource*, std::uint32_t id) {
          wl_resource* feedback = wl_resource_create(client, &wp_presentation_feedback_interface, 1, id);
          wl_resource_set_implementation(feedback, nullptr, of(presentation), feedback_gone);
          TestCompositor& compositor = *of(presentation);
          compositor.feedbacks_.push_back(feedback);
          if (++compositor.feedbacks_held_ > compositor.most_feedbacks_held_) {
            compositor.most_feedbacks_held_ = compositor.feedbacks_held_;
          }
        },
    };
    wl_resource* resource = wl_resource_create(client, &wp_presentation_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &presentation_requests, data, nullptr);
    wl_resource_post_event(resource, 0, static_cast<std::uint32_t>(CLOCK_MONOTONIC));  // clock_id
  }

  Answers answers_;
  wl_display* server_ = nullptr;
  int client_fd_ = -1;
  std::vector<wl_resource*> callbacks_;
  std::vector<wl_resource*> feedbacks_;       // for the next commit
  std::vector<wl_resource*> late_feedbacks_;  // for the last one, with feedback_one_late
  std::atomic<int> commits_{0};
  int feedbacks_held_ = 0;  // on the compositor's thread
  std::atomic<int> most_feedbacks_held_{0};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

const struct wl_surface_interface TestCompositor::kSurface = {
    .destroy = [](wl_client*, wl_resource* surface) { wl_resource_destroy(surface); },
    .attach = [](wl_client*, wl_resource*, wl_resource*, std::int32_t, std::int32_t) {},
    .damage = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .frame =
        [](wl_client* client, wl_resource* surface, std::uint32_t id) {
          wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
          wl_resource_set_implementation(callback, nullptr, of(surface), callback_gone);
          of(surface)->callbacks_.push_back(callback);
        },
    .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .commit = [](wl_client*, wl_resource* surface) { of(surface)->commit(); },
    .set_buffer_transform = [](wl_client*, wl_resource*, std::int32_t) {},
    .set_buffer_scale = [](wl_client*, wl_resource*, std::int32_t) {},
    .damage_buffer = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .offset = [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
};

// The client's side: its connection and a surface, as SDL would have them.
class TestClient {
 public:
  explicit TestClient(int fd) : display_(wl_display_connect_to_fd(fd)) {
    if (display_ == nullptr) return;
    wl_registry* registry = wl_display_get_registry(display_);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
          if (std::string(interface) == "wl_compositor") {
            *static_cast<wl_compositor**>(data) =
                static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
          }
        },
        [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &compositor_);
    wl_display_roundtrip(display_);
    if (compositor_ != nullptr) surface_ = wl_compositor_create_surface(compositor_);
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
  }
  ~TestClient() {
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (display_ != nullptr) wl_display_disconnect(display_);
  }
  wl_display* Display() const { return display_; }
  wl_surface* Surface() const { return surface_; }
  // What SDL does when it presents: a commit on its own queue.
  void Commit() {
    wl_surface_commit(surface_);
    wl_display_flush(display_);
  }

 private:
  wl_display* display_;
  wl_compositor* compositor_ = nullptr;
  wl_surface* surface_ = nullptr;
};

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each commit is shown once the compositor answers it: by its frame callback, or
// by its feedback's presented event, which also gives the refresh; and a commit
// that no answer reaches (a hidden window) is late at the limit, not waited for
// beyond it.
TEST(WaylandFrames, WaitsForTheCompositorsAnswerToTheLastCommit) {
  const struct {
    const char* what;
    TestCompositor::Answers answers;
    WaylandFrames::Wait wait;
    RefreshRate rate;
  } cases[] = {
      {"frame callbacks", {}, WaylandFrames::Wait::kShown, {}},
      {"feedback presented, no frame callbacks", {false, true, 16'683'350},
       WaylandFrames::Wait::kShown,
       {1'000'000'000, 16'683'350}},
      {"both", {true, true, 6'944'444}, WaylandFrames::Wait::kShown, {1'000'000'000, 6'944'444}},
      {"no answer at all", {false, true}, WaylandFrames::Wait::kLate, {}},
      // The feedback of the commit before says presented; this one is not shown.
      {"only the commit before presented",
       {false, true, 16'683'350, true},
       WaylandFrames::Wait::kLate,
       {1'000'000'000, 16'683'350}},
  };
  for (const auto& c : cases) {
    TestCompositor compositor(c.answers);
    TestClient client(compositor.ClientFd());
    ASSERT_NE(client.Surface(), nullptr) << c.what;
    std::unique_ptr<WaylandFrames> frames = WaylandFrames::Make(client.Display(), client.Surface());
    ASSERT_NE(frames, nullptr) << c.what;
    EXPECT_EQ(frames->WaitForShown(milliseconds(100)), WaylandFrames::Wait::kShown) << c.what << ": none asked about";
    for (int commit = 0; commit < 3; ++commit) {
      frames->Request();
      client.Commit();
      const auto start = Clock::now();
      const WaylandFrames::Wait wait = frames->WaitForShown(milliseconds(150));
      const auto took = Clock::now() - start;
      if (commit == 0 && c.answers.feedback_one_late) continue;  // nothing before it to present
      EXPECT_EQ(wait, c.wait) << c.what << ", commit " << commit;
      if (c.wait == WaylandFrames::Wait::kLate) {
        EXPECT_GE(took, milliseconds(150)) << c.what;
      }
    }
    EXPECT_TRUE(same(frames->PresentedRate(), c.rate)) << c.what << ": " << frames->PresentedRate().refreshes << "/"
                                                       << frames->PresentedRate().seconds;
    EXPECT_EQ(compositor.Commits(), 3) << c.what;
  }
}

// A compositor that takes feedback requests and never answers them (headless
// compositors that show nothing) is not asked for more than a few at a time:
// the frame callbacks go on pacing, and what the host holds stays bounded.
TEST(WaylandFrames, FeedbacksNeverAnsweredAreNotAskedWithoutEnd) {
  TestCompositor compositor(TestCompositor::Answers(true, true));
  TestClient client(compositor.ClientFd());
  ASSERT_NE(client.Surface(), nullptr);
  std::unique_ptr<WaylandFrames> frames = WaylandFrames::Make(client.Display(), client.Surface());
  ASSERT_NE(frames, nullptr);
  for (int commit = 0; commit < 40; ++commit) {
    frames->Request();
    client.Commit();
    ASSERT_EQ(frames->WaitForShown(std::chrono::seconds(10)), WaylandFrames::Wait::kShown) << commit;
  }
  wl_display_roundtrip(client.Display());
  EXPECT_EQ(compositor.Commits(), 40);
  EXPECT_GE(compositor.MostFeedbacksHeld(), 1);
  EXPECT_LE(compositor.MostFeedbacksHeld(), 8);
}

// A connection that fails while the host waits (the watchdog's cut, or the
// compositor gone) ends the wait at once.
TEST(WaylandFrames, ACutConnectionEndsTheWait) {
  TestCompositor compositor(TestCompositor::Answers(false));
  TestClient client(compositor.ClientFd());
  ASSERT_NE(client.Surface(), nullptr);
  std::unique_ptr<WaylandFrames> frames = WaylandFrames::Make(client.Display(), client.Surface());
  ASSERT_NE(frames, nullptr);
  frames->Request();
  client.Commit();
  std::thread cut([&] {
    std::this_thread::sleep_for(milliseconds(50));
    ::shutdown(compositor.ClientFd(), SHUT_RDWR);
  });
  const auto start = Clock::now();
  EXPECT_EQ(frames->WaitForShown(std::chrono::seconds(10)), WaylandFrames::Wait::kLost);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  cut.join();
  EXPECT_EQ(frames->WaitForShown(milliseconds(10)), WaylandFrames::Wait::kLost);  // and stays lost
}

// The outputs as the compositor describes them, each at its current mode (not the
// one it lists first); the rate of the one at SDL's display follows.
TEST(WaylandFrames, ListsTheOutputsAtTheirCurrentModes) {
  const WaylandOutput left{0, 0, 1920, 1080, 59940};
  const WaylandOutput right{1920, 0, 2560, 1440, 143856};
  TestCompositor compositor(TestCompositor::Answers(true, false, 0, false, {left, right}));
  TestClient client(compositor.ClientFd());
  ASSERT_NE(client.Display(), nullptr);
  const std::vector<WaylandOutput> outputs = WaylandOutputs(client.Display());
  ASSERT_EQ(outputs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const WaylandOutput& want = i == 0 ? left : right;
    EXPECT_EQ(outputs[i].x, want.x) << i;
    EXPECT_EQ(outputs[i].y, want.y) << i;
    EXPECT_EQ(outputs[i].width, want.width) << i;
    EXPECT_EQ(outputs[i].height, want.height) << i;
    EXPECT_EQ(outputs[i].millihertz, want.millihertz) << i;
  }
  EXPECT_TRUE(same(OutputRateAt(outputs, {0, 0, 1920, 1080}), {59940, 1000}));
  // The client's own queue saw none of it: its next roundtrip dispatches nothing
  // of the outputs'.
  EXPECT_GE(wl_display_roundtrip(client.Display()), 0);
}

// A display whose presents each wait for its next refresh (a 60 Hz one's, on the
// test's clock), with a refresh interval told for each, showing or not each of
// the presents in turn as its schedule says: runs of presents shown or not, the
// last `cycle` runs over and over. A present in vsync that it does not show makes
// the presenter give vsync up, as the surface presenter does on Wayland when a
// frame is late; on the clock, presents while frames are watched for are counted
// in a row where shown.
class FramesPresenter final : public WindowPresenter {
 public:
  struct Run {
    int presents;
    bool shown;
  };
  FramesPresenter(std::vector<Run> runs, std::size_t cycle, RefreshRate presented)
      : runs_(std::move(runs)), cycle_(cycle), presented_(presented) {}
  FramesPresenter(int refreshes, RefreshRate presented)
      : FramesPresenter({{refreshes, true}, {1, false}}, 1, presented) {}
  Presentation Kind() const override { return Presentation::kSurface; }
  bool Present() override {
    const bool shown = next_shown();
    if (watching_) shown_in_a_row_ = shown ? shown_in_a_row_ + 1 : 0;
    return false;
  }
  void PresentEachRefresh(int refreshes) override {
    for (int i = 0; i < refreshes && vsync_; ++i) {
      if (!next_shown()) {
        vsync_ = false;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(16'667));
      }
    }
  }
  void Invalidate() override {}
  bool OffersVsync() const override { return vsync_; }
  void StopVsync() override {
    vsync_ = false;
    ++stops_;
  }
  bool WatchesForFrames() const override { return true; }
  void WatchFrames(double refresh_seconds) override {
    EXPECT_NEAR(refresh_seconds, 1.0 / 60, 1e-9);
    watching_ = true;
    shown_in_a_row_ = 0;
  }
  void StopWatchingFrames() override { watching_ = false; }
  int ShownInARow() const override { return shown_in_a_row_; }
  void ResumeVsync() override {
    watching_ = false;
    vsync_ = true;
  }
  RefreshRate PresentedRate() const override { return presented_; }
  void UseLook(Look) override {}
  int PictureHeight() const override { return 0; }
  void ShowText(std::vector<std::uint8_t>) override {}
  void ShowFrame() override {}

  int stops_ = 0;

 private:
  bool next_shown() {
    while (left_in_run_ == 0) {
      if (++run_ >= runs_.size()) run_ = runs_.size() - cycle_;
      left_in_run_ = runs_[run_].presents;
    }
    --left_in_run_;
    return runs_[run_].shown;
  }

  std::vector<Run> runs_;
  std::size_t cycle_;
  std::size_t run_ = 0;
  int left_in_run_ = runs_.front().presents;
  RefreshRate presented_;
  bool vsync_ = true;
  bool watching_ = false;
  int shown_in_a_row_ = 0;
};

// Vsync is not chosen for a display whose frames stop while the window opens, and
// is given up for the clock at the frame where they stop; the exact pace follows
// the refresh the presents were shown at where the display tells none of its own.
TEST(WindowPacing, TheClockTakesOverWhenTheDisplaysFramesStop) {
  const RefreshRate presented{1'000'000'000, 16'683'350};
  FramesPresenter stops_opening(5, presented);
  WindowPacing opening;
  opening.Choose(stops_opening, 60, Pace::kSmooth);
  EXPECT_FALSE(opening.Vsync());

  FramesPresenter stops_later(30, presented);
  WindowPacing pacing;
  pacing.Choose(stops_later, 60, Pace::kExact);
  ASSERT_TRUE(pacing.Vsync());
  EXPECT_TRUE(same(pacing.Current().rate, presented));
  std::uint32_t frame = 0;
  while (pacing.Vsync() && frame < 100) pacing.PresentWithVsync(stops_later, frame++);
  EXPECT_FALSE(pacing.Vsync());
  // The opening's 12 refreshes, then 18 more over frames 0 to 20 (every seventh
  // frame shows on none at 60 Hz): frame 21 finds no frame.
  EXPECT_EQ(frame, 22u);
  EXPECT_EQ(stops_later.stops_, 1);
}

// The window host's frame points without the clock's waits: vsync's presents, or
// the clock's present and its look at whether the display's frames came again.
// The frames each stop and return of vsync came at.
struct PacingRun {
  std::vector<std::uint32_t> stops;
  std::vector<std::uint32_t> returns;
};
PacingRun run_frames(WindowPacing& pacing, FramesPresenter& presenter, std::uint32_t frames,
                     std::uint32_t text_at = UINT32_MAX) {
  PacingRun run;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const bool vsync = pacing.Vsync();
    if (frame == text_at) pacing.TextShown(presenter);
    if (pacing.Vsync()) {
      pacing.PresentWithVsync(presenter, frame);
    } else {
      presenter.Present();
      pacing.AfterClockFrame(presenter, frame);
    }
    if (vsync && !pacing.Vsync()) run.stops.push_back(frame);
    if (!vsync && pacing.Vsync()) run.returns.push_back(frame);
  }
  return run;
}

// After a stop the clock paces, and vsync paces again at the frame point where
// the display has shown kShownToReturn watched presents in a row; frames that come
// back for fewer, or a text screen shown, leave the clock pacing; a display that
// shows frames for a moment and stops again and again is taken back each time
// only after twice the wait before.
TEST(WindowPacing, VsyncPacesAgainOnceTheDisplaysFramesComeBack) {
  const RefreshRate presented{1'000'000'000, 16'683'350};
  using Run = FramesPresenter::Run;
  // The opening's 12 refreshes and 18 more over frames 0 to 20: frame 21's stops
  // vsync; the clock's presents from frame 22 on.
  constexpr std::uint32_t kStop = 21;
  constexpr int kShownBefore = 30;
  struct Case {
    const char* name;
    std::vector<Run> runs;
    std::size_t cycle;
    std::uint32_t frames;
    std::uint32_t text_at;
    std::size_t returns;  // at least, where the display flaps
    bool flaps;
  };
  const Case cases[] = {
      // Back from frame 22 + 99 = 121 on.
      {"come back", {{kShownBefore, true}, {100, false}, {1, true}}, 1, 200, UINT32_MAX, 1, false},
      {"back for three at a time", {{kShownBefore, true}, {9, false}, {3, true}}, 2, 600, UINT32_MAX, 0, false},
      {"back after the text screen", {{kShownBefore, true}, {100, false}, {1, true}}, 1, 200, 60, 0, false},
      {"back and gone again", {{kShownBefore, true}, {30, false}, {8, true}}, 2, 2500, UINT32_MAX, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramesPresenter presenter(c.runs, c.cycle, presented);
    WindowPacing pacing;
    pacing.Choose(presenter, 60, Pace::kExact);
    ASSERT_TRUE(pacing.Vsync());
    const PacingRun run = run_frames(pacing, presenter, c.frames, c.text_at);
    ASSERT_FALSE(run.stops.empty());
    EXPECT_EQ(run.stops.front(), kStop);
    if (!c.flaps) {
      ASSERT_EQ(run.returns.size(), c.returns);
      EXPECT_EQ(run.stops.size(), 1u);
      EXPECT_EQ(presenter.stops_, c.text_at == UINT32_MAX ? 1 : 2);
      if (c.returns == 0) {
        EXPECT_FALSE(pacing.Vsync());
        continue;
      }
      // Four shown in a row, seen at most a wait and a watch after they began.
      constexpr std::uint32_t kBack = 121;
      EXPECT_GE(run.returns[0], kBack + WindowPacing::kShownToReturn - 1);
      EXPECT_LE(run.returns[0],
                kBack + WindowPacing::kFirstWait + WindowPacing::kWatchFrames + WindowPacing::kShownToReturn);
      EXPECT_TRUE(pacing.Vsync());
      EXPECT_FALSE(pacing.Watching());
      continue;
    }
    // Each return stops again within a few frames; the wait from each stop to the
    // next watch doubles, up to the longest.
    ASSERT_GE(run.returns.size(), c.returns);
    std::uint32_t wait = WindowPacing::kFirstWait;
    for (std::size_t i = 0; i < run.returns.size(); ++i) {
      EXPECT_GE(run.returns[i] - run.stops[i], wait + WindowPacing::kShownToReturn) << i;
      wait = std::min(2 * wait, WindowPacing::kLongestWait);
    }
    // Instead of a stop every 38 presents.
    EXPECT_LE(run.stops.size(), 8u);
  }
}

}  // namespace
}  // namespace hosts::window
