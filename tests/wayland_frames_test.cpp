// The refresh rate the exact pace follows, from what X11, a Wayland compositor and
// SDL tell; and the window's pacing when the display's frames stop coming.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hosts/window/present_pacing.h"
#include "hosts/window/wayland_frames.h"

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

// A display whose presents each wait for its next refresh (a 60 Hz one's, on the
// test's clock), with a refresh interval told for each, until it stops sending
// frames after `refreshes` presents: the presenter then gives vsync up, as the
// surface presenter does on Wayland when a frame is late.
class FramesPresenter final : public WindowPresenter {
 public:
  FramesPresenter(int refreshes, RefreshRate presented) : left_(refreshes), presented_(presented) {}
  Presentation Kind() const override { return Presentation::kSurface; }
  bool Present() override { return false; }
  void PresentEachRefresh(int refreshes) override {
    for (int i = 0; i < refreshes && vsync_; ++i) {
      if (--left_ < 0) {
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
  RefreshRate PresentedRate() const override { return presented_; }
  void UseLook(Look) override {}
  int PictureHeight() const override { return 0; }
  void ShowText(std::vector<std::uint8_t>) override {}
  void ShowFrame() override {}

  int stops_ = 0;

 private:
  int left_;
  RefreshRate presented_;
  bool vsync_ = true;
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

}  // namespace
}  // namespace hosts::window
