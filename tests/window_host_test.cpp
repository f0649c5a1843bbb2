#include "hosts/window/window_host.h"
#include "hosts/window/window_test_seam.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/frame_clock.h"
#include "hosts/shared/frame_pacer.h"
#include "platform/host.h"
#include "platform/interrupt_controller.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/run_time.h"
#include "platform/video_bios.h"
#include "hosts/window/picture_geometry.h"
#include "hosts/window/picture_scaler.h"
#include "hosts/window/present_pacing.h"
#include "hosts/window/window_presenter.h"
#include "key_bytes.h"
#include "test_dir.h"

namespace hosts::window {
namespace {

using namespace platform;

using Bytes = std::vector<std::uint8_t>;


struct LetterboxCase {
  int w;
  int h;
  Rect expected;
};

const LetterboxCase kLetterboxCases[] = {
    {960, 720, {0, 0, 960, 720}},       // exactly 4:3, no bars
    {1280, 720, {160, 0, 960, 720}},    // wide: bars left and right
    {1920, 1080, {240, 0, 1440, 1080}},
    {800, 800, {0, 100, 800, 600}},     // tall: bars above and below
    {640, 400, {53, 0, 533, 400}},      // 533.3 rounds down
    {641, 480, {0, 0, 640, 480}},       // one column spare, left on the right
    {1000, 751, {0, 0, 1000, 750}},
    {1001, 1000, {0, 124, 1001, 751}},  // 750.75 rounds up
    {0, 720, {}},
    {960, 0, {}},
    {-4, 10, {}},
};

TEST(Letterbox, PlacesThePictureAtFourByThree) {
  for (const LetterboxCase& c : kLetterboxCases) {
    EXPECT_EQ(Letterbox(c.w, c.h), c.expected) << c.w << "x" << c.h;
  }
}

TEST(Letterbox, FillsOneAxisCentredAndKeepsTheShapeAtEverySize) {
  for (int w = 1; w <= 700; w += 3) {
    for (int h = 1; h <= 700; h += 7) {
      const Rect r = Letterbox(w, h);
      const std::string at = std::to_string(w) + "x" + std::to_string(h);
      ASSERT_TRUE(r.w == w || r.h == h) << at;
      ASSERT_GE(r.x, 0) << at;
      ASSERT_GE(r.y, 0) << at;
      ASSERT_LE(r.x + r.w, w) << at;
      ASSERT_LE(r.y + r.h, h) << at;
      ASSERT_LE(std::abs((w - r.w - r.x) - r.x), 1) << at;  // bars equal to a pixel
      ASSERT_LE(std::abs((h - r.h - r.y) - r.y), 1) << at;
      ASSERT_LE(std::abs(3 * r.w - 4 * r.h), 3) << at;  // 4:3 to the nearest pixel
    }
  }
}

TEST(PlacePicture, WholeBlocksCentredOrSharpWhereNoneFits) {
  const struct {
    Scale scale;
    int w;
    int h;
    Rect expected;
  } cases[] = {
      {Scale::kWhole, 1600, 1200, {0, 0, 1600, 1200}},  // 5 x 6
      {Scale::kWhole, 1280, 1024, {0, 12, 1280, 1000}},  // 4 x 5
      {Scale::kWhole, 960, 800, {0, 0, 960, 800}},       // 3 x 4
      {Scale::kWhole, 1920, 1080, {320, 40, 1280, 1000}},
      {Scale::kWhole, 1000, 700, {20, 50, 960, 600}},    // 3 x 3
      {Scale::kWhole, 320, 200, {0, 0, 320, 200}},
      {Scale::kWhole, 319, 240, Letterbox(319, 240)},    // not one whole block across: sharp
      {Scale::kWhole, 1, 1, Letterbox(1, 1)},
      {Scale::kSharp, 1280, 1024, Letterbox(1280, 1024)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacePicture(c.scale, c.w, c.h), c.expected) << ScaleName(c.scale) << " " << c.w << "x" << c.h;
  }
}

struct WindowSizeCase {
  int usable_w;
  int usable_h;
  Size expected;
};

const WindowSizeCase kWindowSizeCases[] = {
    {1920, 1080, {1280, 960}},
    {1920, 1040, {960, 720}},    // the same with a panel
    {1920, 1200, {1280, 960}},
    {2560, 1440, {1600, 1200}},  // 5 x 6 per pixel, the exact shape
    {3840, 2160, {1600, 1200}},
    {1280, 1024, {960, 720}},
    {1440, 900, {960, 720}},
    {1366, 768, {921, 691}},     // too small for 960 x 720: shrinks, still 4:3
    {1024, 768, {921, 691}},
    {800, 600, {720, 540}},
};

TEST(DefaultWindowSize, IsAtLeast960x720WhereTheDisplayAllows) {
  for (const WindowSizeCase& c : kWindowSizeCases) {
    EXPECT_EQ(DefaultWindowSize(c.usable_w, c.usable_h), c.expected) << c.usable_w << "x" << c.usable_h;
  }
}

TEST(OpeningWindowSize, TheSizeAskedForElseTheDefaultForTheDisplay) {
  EXPECT_EQ(OpeningWindowSize({500, 300}, {1920, 1080}), (Size{500, 300}));
  // Larger than the display: the largest that fits, each side on its own.
  EXPECT_EQ(OpeningWindowSize({16384, 16384}, {1280, 1024}), (Size{1280, 1024}));
  EXPECT_EQ(OpeningWindowSize({2000, 600}, {1280, 1024}), (Size{1280, 600}));
  EXPECT_EQ(OpeningWindowSize({16384, 16384}, {}), (Size{kLargestWindowSide, kLargestWindowSide}));
  EXPECT_EQ(OpeningWindowSize({}, {1920, 1080}), DefaultWindowSize(1920, 1080));
  EXPECT_EQ(OpeningWindowSize({}, {}), (Size{960, 720}));
  EXPECT_EQ(OpeningWindowSize({0, 300}, {2560, 1440}), (Size{1600, 1200}));
  EXPECT_EQ(MinimumWindowSize({960, 720}), (Size{160, 120}));
  EXPECT_EQ(MinimumWindowSize({90, 600}), (Size{90, 120}));
  EXPECT_EQ(MinimumWindowSize({1, 1}), (Size{1, 1}));
}

struct PrescaleCase {
  Size destination;
  Size max_texture;
  Size expected;
};

const PrescaleCase kPrescaleCases[] = {
    {{960, 720}, {}, {960, 800}},       // 3 x 4, reduced to 720 rows
    {{1440, 1080}, {}, {1600, 1200}},
    {{1600, 1200}, {}, {1600, 1200}},   // 5 x 6: nothing left for the linear stage
    {{961, 721}, {}, {1280, 800}},
    {{320, 200}, {}, {320, 200}},
    {{100, 50}, {}, {320, 200}},        // never below the frame itself
    {{0, 0}, {}, {320, 200}},
    {{2880, 2160}, {2048, 2048}, {1920, 2000}},  // held within the renderer's limit
};

TEST(PrescaleSize, CoversThePictureWithWholeMultiples) {
  for (const PrescaleCase& c : kPrescaleCases) {
    EXPECT_EQ(PrescaleSize(c.destination, c.max_texture), c.expected)
        << c.destination.w << "x" << c.destination.h;
  }
}

TEST(PresentsWaitForVsync, JudgesByTheMedianInterval) {
  const double refresh_60 = 1.0 / 60;
  const std::vector<double> waited(11, refresh_60);
  const std::vector<double> returned_at_once(11, 0.0002);
  // A driver queueing its first buffers returns at once a few times, then waits.
  std::vector<double> queue_then_wait(11, refresh_60);
  queue_then_wait[0] = queue_then_wait[1] = queue_then_wait[2] = 0.0001;
  std::vector<double> mostly_fast(11, 0.0003);
  mostly_fast[3] = mostly_fast[7] = mostly_fast[9] = refresh_60;
  const std::vector<double> at_144(11, 1.0 / 144);

  EXPECT_TRUE(PresentsWaitForVsync(waited, 60));
  EXPECT_FALSE(PresentsWaitForVsync(returned_at_once, 60));
  EXPECT_TRUE(PresentsWaitForVsync(queue_then_wait, 60));
  EXPECT_FALSE(PresentsWaitForVsync(mostly_fast, 60));
  EXPECT_TRUE(PresentsWaitForVsync(at_144, 144));
  EXPECT_FALSE(PresentsWaitForVsync(at_144, 60));  // faster than this display can show
  EXPECT_FALSE(PresentsWaitForVsync(waited, 0));
  EXPECT_FALSE(PresentsWaitForVsync({}, 60));
}

// Presents that wait for their refreshes keep vsync; presents that stopped waiting
// lose it once half a second of frames took less than half their time, not before.
TEST(VsyncWatch, GivesUpOnlyWhenHalfASecondOfFramesCameTooSoon) {
  const double frame_60 = 1.0 / 60;
  const struct {
    const char* what;
    std::vector<double> intervals;
    int gives_up_at;  // the frame StillWaits first says false, -1 for never
  } cases[] = {
      {"waiting every frame", std::vector<double>(100, frame_60), -1},
      {"returning at once from the start", std::vector<double>(100, 0.0002), 34},
      {"a little fast", std::vector<double>(100, 0.6 * frame_60), -1},
  };
  for (const auto& c : cases) {
    VsyncWatch watch;
    int gave_up = -1;
    for (int i = 0; i < static_cast<int>(c.intervals.size()) && gave_up < 0; ++i) {
      if (!watch.StillWaits(c.intervals[i], frame_60)) gave_up = i;
    }
    EXPECT_EQ(gave_up, c.gives_up_at) << c.what;
  }
  // Waiting for 100 frames, then stopped: the average drops under half after 18
  // frames of the last 35 came at once.
  VsyncWatch watch;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(watch.StillWaits(frame_60, frame_60));
  int fast = 0;
  while (watch.StillWaits(0.0, frame_60)) ++fast;
  EXPECT_EQ(fast, 17);
}

// A display that refreshes at a whole rate: each present waits for the next
// refresh, at least 1 / rate seconds (a busy machine only makes it longer).
class WaitingPresenter final : public WindowPresenter {
 public:
  explicit WaitingPresenter(int hz) : period_(1.0 / hz) {}
  Presentation Kind() const override { return Presentation::kRenderer; }
  bool Present() override { return false; }
  void PresentEachRefresh(int refreshes) override {
    refreshes_.push_back(refreshes);
    if (vsync_) std::this_thread::sleep_for(std::chrono::duration<double>(period_ * refreshes));
  }
  void Invalidate() override {}
  bool OffersVsync() const override { return vsync_; }
  void StopVsync() override { vsync_ = false; }
  void UseLook(Look) override {}
  int PictureHeight() const override { return 0; }
  void ShowText(std::vector<std::uint8_t>) override {}
  void ShowFrame() override {}

  std::vector<int> refreshes_;

 private:
  double period_;
  bool vsync_ = true;
};

// The window's pacing on a display whose presents wait: vsync is found to wait,
// and each frame gets the refreshes its pace gives it.
TEST(WindowPacing, GivesEachFrameTheRefreshesOfItsPace) {
  const struct {
    int hz;
    Pace pace;
    std::vector<int> refreshes;  // frames 0 to 13
  } cases[] = {
      {60, Pace::kExact, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0}},
      {144, Pace::kExact, {3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {60, Pace::kSmooth, std::vector<int>(14, 1)},
      {144, Pace::kSmooth, std::vector<int>(14, 2)},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.hz) + " Hz " + PaceName(c.pace);
    WaitingPresenter display(c.hz);
    WindowPacing pacing;
    pacing.Choose(display, c.hz, c.pace);
    ASSERT_TRUE(pacing.Vsync()) << what;
    EXPECT_EQ(pacing.Current().refreshes_per_frame, c.pace == Pace::kSmooth ? RefreshesPerFrame(c.hz) : 0) << what;
    display.refreshes_.clear();
    for (std::uint32_t frame = 0; frame < c.refreshes.size(); ++frame) {
      EXPECT_EQ(pacing.PresentWithVsync(display, frame), c.refreshes[frame] > 0) << what << ", frame " << frame;
    }
    EXPECT_EQ(display.refreshes_, c.refreshes) << what;
    EXPECT_TRUE(pacing.Vsync()) << what;
  }
  // A display that refreshes too slowly for the smooth pace is left to the clock;
  // the exact pace takes any rate.
  WaitingPresenter slow(50);
  WindowPacing pacing;
  pacing.Choose(slow, 50, Pace::kSmooth);
  EXPECT_FALSE(pacing.Vsync());
  EXPECT_FALSE(slow.OffersVsync());  // the presenter no longer waits either
  WaitingPresenter slow_exact(50);
  pacing.Choose(slow_exact, 50, Pace::kExact);
  EXPECT_TRUE(pacing.Vsync());
}

// A frame of 320 x 200 pixels in four 8-bit channels, every pixel different from
// its neighbours in each channel.
std::vector<std::uint32_t> busy_frame(std::uint32_t seed) {
  std::vector<std::uint32_t> pixels(320 * 200);
  std::uint32_t x = seed;
  for (std::uint32_t& p : pixels) {
    x = x * 1664525u + 1013904223u;
    p = x;
  }
  return pixels;
}

// Sharp bilinear as a graphics card computes it, in real numbers: the frame
// enlarged p times with nearest neighbour, then sampled linearly at each screen
// pixel's centre.
struct AxisTap {
  int source;
  double weight;  // of source + 1
};

AxisTap reference_tap(int i, int screen, int frame) {
  const int p = std::max(1, (screen + frame - 1) / frame);
  const int m = frame * p;
  double u = (i + 0.5) * m / screen - 0.5;
  if (u < 0) u = 0;
  int k = static_cast<int>(std::floor(u));
  double f = u - k;
  if (k >= m - 1) {
    k = m - 1;
    f = 0;
  }
  const int source = k / p;
  return {source, (k + 1) / p != source ? f : 0.0};
}

double reference_channel(const std::vector<std::uint32_t>& frame, AxisTap tx, AxisTap ty, int shift) {
  const auto at = [&](int x, int y) { return static_cast<double>((frame[y * 320 + x] >> shift) & 0xFF); };
  const int x1 = std::min(tx.source + 1, 319);
  const int y1 = std::min(ty.source + 1, 199);
  const double upper = at(tx.source, ty.source) * (1 - tx.weight) + at(x1, ty.source) * tx.weight;
  const double lower = at(tx.source, y1) * (1 - tx.weight) + at(x1, y1) * tx.weight;
  return upper * (1 - ty.weight) + lower * ty.weight;
}

const Size kScaledSizes[] = {{960, 720}, {1280, 960}, {1000, 750}, {1440, 1080}, {1600, 1200}, {800, 600}, {641, 481}, {320, 200}, {200, 150}};

TEST(SharpScaler, MatchesTwoStepScalingToARoundingAtEverySize) {
  const std::vector<std::uint32_t> frame = busy_frame(7);
  const std::vector<ColumnSpan> every_row(200, ColumnSpan{0, 320});
  for (const Size size : kScaledSizes) {
    SharpScaler scaler;
    scaler.Resize(size);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size.w) * size.h);
    const std::vector<Rect>& drawn = scaler.Draw(frame.data(), every_row, out.data(), size.w * 4);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (Rect{0, 0, size.w, size.h}));
    double worst = 0;
    for (int j = 0; j < size.h; ++j) {
      const AxisTap ty = reference_tap(j, size.h, 200);
      for (int i = 0; i < size.w; ++i) {
        const AxisTap tx = reference_tap(i, size.w, 320);
        for (int shift : {0, 8, 16, 24}) {
          const double want = reference_channel(frame, tx, ty, shift);
          const double got = (out[static_cast<std::size_t>(j) * size.w + i] >> shift) & 0xFF;
          worst = std::max(worst, std::abs(got - want));
        }
      }
    }
    EXPECT_LE(worst, 1.5) << size.w << "x" << size.h;
  }
}

TEST(SharpScaler, RedrawsOnlyWhatChangedAndSaysWhere) {
  const std::vector<std::uint32_t> before = busy_frame(1);
  std::vector<std::uint32_t> after = before;
  // Row 10 changes from column 100 to 109, rows 150 to 152 across.
  std::vector<ColumnSpan> changed(200);
  for (int x = 100; x < 110; ++x) after[10 * 320 + x] ^= 0x00FFFFFFu;
  changed[10] = {100, 110};
  for (int y = 150; y < 153; ++y) {
    for (int x = 0; x < 320; ++x) after[y * 320 + x] ^= 0x00FF00FFu;
    changed[y] = {0, 320};
  }
  const std::vector<ColumnSpan> every_row(200, ColumnSpan{0, 320});
  for (const bool beam : {false, true}) {
  for (const Size size : kScaledSizes) {
    const auto stride = static_cast<std::size_t>(size.w);
    SharpScaler scaler;
    scaler.UseBeam(beam);
    scaler.Resize(size);
    std::vector<std::uint32_t> out(stride * size.h);
    scaler.Draw(before.data(), every_row, out.data(), size.w * 4);
    const std::vector<std::uint32_t> shown_before = out;
    const std::vector<Rect> drawn = scaler.Draw(after.data(), changed, out.data(), size.w * 4);

    SharpScaler fresh;
    fresh.UseBeam(beam);
    fresh.Resize(size);
    std::vector<std::uint32_t> whole(stride * size.h);
    fresh.Draw(after.data(), every_row, whole.data(), size.w * 4);
    EXPECT_EQ(out, whole) << size.w << "x" << size.h;
    for (int j = 0; j < size.h; ++j) {
      for (int i = 0; i < size.w; ++i) {
        if (out[j * stride + i] == shown_before[j * stride + i]) continue;
        const bool inside = std::any_of(drawn.begin(), drawn.end(), [&](const Rect& r) {
          return i >= r.x && i < r.x + r.w && j >= r.y && j < r.y + r.h;
        });
        ASSERT_TRUE(inside) << i << "," << j << " at " << size.w << "x" << size.h;
      }
    }
    EXPECT_EQ(drawn.size(), 2u) << size.w << "x" << size.h;  // the two bands apart
  }
  }
}

// The CRT look: each screen row its line enlarged across as the sharp look does
// it, dimmed to the row's level of the beam's profile; sharp where the picture is
// too low for the beam.
TEST(SharpScaler, WithTheBeamEachScreenRowIsItsLineDimmedToItsLevel) {
  const std::vector<std::uint32_t> frame = busy_frame(3);
  const std::vector<ColumnSpan> every_row(200, ColumnSpan{0, 320});
  for (const Size size : kScaledSizes) {
    SharpScaler beam;
    beam.UseBeam(true);
    beam.Resize(size);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size.w) * size.h);
    beam.Draw(frame.data(), every_row, out.data(), size.w * 4);
    SharpScaler sharp;
    sharp.Resize(size);
    std::vector<std::uint32_t> sharp_out(out.size());
    sharp.Draw(frame.data(), every_row, sharp_out.data(), size.w * 4);
    if (!BeamShows(size.h, 200)) {
      EXPECT_FALSE(beam.BeamShown()) << size.w << "x" << size.h;
      EXPECT_EQ(out, sharp_out) << size.w << "x" << size.h;
      continue;
    }
    EXPECT_TRUE(beam.BeamShown()) << size.w << "x" << size.h;
    // The frame dimmed to each level, then enlarged across only, a screen row a line.
    const auto lines_at = [&](int level) {
      std::vector<std::uint32_t> dimmed(frame.size());
      for (std::size_t p = 0; p < frame.size(); ++p) dimmed[p] = DimColour(frame[p], level);
      SharpScaler across;
      across.Resize({size.w, 200});
      std::vector<std::uint32_t> lines(static_cast<std::size_t>(size.w) * 200);
      across.Draw(dimmed.data(), every_row, lines.data(), size.w * 4);
      return lines;
    };
    std::map<int, std::vector<std::uint32_t>> lines;
    const std::vector<BeamRow> rows = BeamRows(size.h, 200);
    for (int j = 0; j < size.h; ++j) {
      if (!lines.contains(rows[j].level)) lines[rows[j].level] = lines_at(rows[j].level);
      const std::uint32_t* want = lines[rows[j].level].data() + static_cast<std::size_t>(rows[j].line) * size.w;
      const std::uint32_t* got = out.data() + static_cast<std::size_t>(j) * size.w;
      ASSERT_TRUE(std::equal(got, got + size.w, want)) << "row " << j << " at " << size.w << "x" << size.h;
    }
  }
}

// Any picture size, down to a single pixel and thin lines of it, draws what the
// frame shows there: a change redrawn in part leaves the picture as a whole draw
// would, whether or not a screen column reads the changed frame columns, and never
// writes outside the picture.
TEST(SharpScaler, DrawsEveryChangeAtAnySizeDownToOnePixel) {
  // 10 x 8 and 53 x 40 show every fifth or 25th frame row whole, unblended.
  const Size sizes[] = {{1, 1},    {2, 1},    {1, 2},     {2, 2},   {3, 2},  {7, 5},   {10, 8}, {53, 40},
                        {1, 200},  {320, 1},  {5, 300},   {319, 199}, {321, 201}, {159, 119}, {640, 3}, {4, 480}};
  const struct {
    int row;
    ColumnSpan columns;
  } changes[] = {{0, {0, 1}}, {10, {100, 110}}, {100, {150, 170}}, {150, {0, 320}}, {199, {319, 320}}, {77, {53, 54}}};
  const std::vector<ColumnSpan> every_row(200, ColumnSpan{0, 320});
  constexpr std::uint32_t kFence = 0xDEADBEEFu;
  for (const Size size : sizes) {
    const auto stride = static_cast<std::size_t>(size.w) + 2;  // a fence column each side
    std::vector<std::uint32_t> frame = busy_frame(3);
    SharpScaler scaler;
    scaler.Resize(size);
    std::vector<std::uint32_t> out(stride * (size.h + 2), kFence);
    std::uint32_t* picture = out.data() + stride + 1;
    const int pitch = static_cast<int>(stride * 4);
    scaler.Draw(frame.data(), every_row, picture, pitch);
    for (const auto& change : changes) {
      std::vector<ColumnSpan> changed(200);
      changed[change.row] = change.columns;
      for (int x = change.columns.first; x < change.columns.end; ++x) frame[change.row * 320 + x] ^= 0x00FFFFFFu;
      for (const Rect& r : scaler.Draw(frame.data(), changed, picture, pitch)) {
        ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= size.w && r.y + r.h <= size.h)
            << size.w << "x" << size.h;
      }
    }
    SharpScaler fresh;
    fresh.Resize(size);
    std::vector<std::uint32_t> whole(out.size(), kFence);
    fresh.Draw(frame.data(), every_row, whole.data() + stride + 1, pitch);
    EXPECT_EQ(out, whole) << size.w << "x" << size.h;
    for (std::size_t i = 0; i < stride; ++i) {
      ASSERT_EQ(out[i], kFence) << size.w << "x" << size.h;
      ASSERT_EQ(out[out.size() - 1 - i], kFence) << size.w << "x" << size.h;
    }
    for (int j = 1; j <= size.h; ++j) {
      ASSERT_EQ(out[j * stride], kFence) << size.w << "x" << size.h;
      ASSERT_EQ(out[j * stride + stride - 1], kFence) << size.w << "x" << size.h;
    }
  }
}

// The window's copy of the frame stays each index's colour everywhere, whatever
// changed: pixels drawn, colours moved, both, neither, a redraw.
TEST(FramePixels, KeepsEveryPixelInTheColourOfItsIndex) {
  std::vector<std::uint8_t> frame(64000, 5);
  frame[7 * 320 + 30] = 9;
  std::array<std::uint32_t, 256> colours{};
  for (int c = 0; c < 256; ++c) colours[c] = 0x01010101u * static_cast<std::uint32_t>(c);
  const struct {
    const char* name;
    std::vector<int> drawn;  // pixels given index 6
    std::vector<int> moved;  // colours given a new value
    bool forget;
  } steps[] = {
      {"the first frame", {}, {}, false},
      {"neither", {}, {}, false},
      {"pixels drawn", {20 * 320 + 40, 20 * 320 + 45, 63999}, {}, false},
      {"a colour moved", {}, {9}, false},
      {"both", {7 * 320 + 30, 100 * 320}, {6, 5}, false},
      {"a redraw", {}, {}, true},
      {"a colour moved after a redraw", {}, {6}, true},
  };
  FramePixels pixels;
  std::uint32_t next_colour = 0xFF000001u;
  for (const auto& step : steps) {
    for (int i : step.drawn) frame[i] = 6;
    for (int c : step.moved) colours[c] = next_colour++;
    if (step.forget) pixels.Forget();
    pixels.Take(frame.data(), colours.data());
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(pixels.Pixels()[i], colours[frame[i]]) << step.name << ", pixel " << i;
  }
}

using testing_support::g_delivered;
using testing_support::RecordKeyBytes;

// SDL's dummy driver: windows, a software renderer and events, no display. (Its
// offscreen driver works too, but loads EGL, which leaks under the sanitizers.)
void use_dummy_driver() { ::setenv("SDL_VIDEODRIVER", "dummy", 1); }

SDL_Event key_event(Uint32 type, SDL_Scancode scancode, bool repeat = false) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  return event;
}

void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_dummy_driver();
    host_ = std::make_unique<WindowHost>();
    ASSERT_TRUE(host_->Started()) << host_->StartError();
    SetHost(host_.get());
    PowerOn();
    RecordKeyBytes();
  }
  void TearDown() override {
    SetHost(nullptr);
    host_.reset();
  }

  std::unique_ptr<WindowHost> host_;
};

// A text mode after mode 13h keeps the window, showing the text screen; the end
// of the program then waits for the next key, and only then closes it.
TEST_F(WindowHostTest, OpensOnMode13hShowsTheTextScreenOnATextModeAndClosesAfterAKey) {
  EXPECT_FALSE(WindowHostSeam::WindowOpen(*host_));
  SetVideoMode(kGraphicsMode);
  EXPECT_TRUE(WindowHostSeam::WindowOpen(*host_));
  EXPECT_FALSE(WindowHostSeam::ShowingText(*host_));
  const int presents = WindowHostSeam::Presents(*host_);
  SetVideoMode(kTextMode);
  EXPECT_TRUE(WindowHostSeam::WindowOpen(*host_));
  EXPECT_TRUE(WindowHostSeam::ShowingText(*host_));
  EXPECT_GT(WindowHostSeam::Presents(*host_), presents);
  SetVideoMode(kGraphicsMode);  // back to the frame, in the same window
  EXPECT_TRUE(WindowHostSeam::WindowOpen(*host_));
  EXPECT_FALSE(WindowHostSeam::ShowingText(*host_));
  SetVideoMode(kTextMode);
  push(key_event(SDL_KEYDOWN, SDL_SCANCODE_Q));
  host_->ProgramEnded(0);
  EXPECT_FALSE(WindowHostSeam::WindowOpen(*host_));
}

SDL_Event mouse_down() {
  SDL_Event event{};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.type = SDL_MOUSEBUTTONDOWN;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = SDL_PRESSED;
  return event;
}

SDL_Event quit_event() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  return event;
}

// Which event ends the wait on the text screen: the events before it are taken
// and left alone, the one after it is still queued.
TEST_F(WindowHostTest, TheTextScreenStaysUntilANewKeyAClickOrAClose) {
  const struct {
    const char* what;
    std::vector<SDL_Event> events;
  } cases[] = {
      {"a key", {key_event(SDL_KEYDOWN, SDL_SCANCODE_Q)}},
      {"the held key's repeats and release, the look and screenshot keys, then Space",
       {key_event(SDL_KEYDOWN, SDL_SCANCODE_Q, true), key_event(SDL_KEYUP, SDL_SCANCODE_Q),
        key_event(SDL_KEYDOWN, SDL_SCANCODE_GRAVE), key_event(SDL_KEYUP, SDL_SCANCODE_GRAVE),
        key_event(SDL_KEYDOWN, SDL_SCANCODE_F12), key_event(SDL_KEYDOWN, SDL_SCANCODE_SPACE)}},
      {"a click", {mouse_down()}},
      {"a close request", {quit_event()}},
  };
  for (const auto& c : cases) {
    SetVideoMode(kGraphicsMode);
    SetVideoMode(kTextMode);
    ASSERT_TRUE(WindowHostSeam::ShowingText(*host_)) << c.what;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (const SDL_Event& event : c.events) push(event);
    push(key_event(SDL_KEYDOWN, SDL_SCANCODE_A));  // after the end: left queued
    host_->ProgramEnded(0);
    EXPECT_FALSE(WindowHostSeam::WindowOpen(*host_)) << c.what;
    SDL_PumpEvents();
    SDL_Event left[4];
    const int count = SDL_PeepEvents(left, 4, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    ASSERT_EQ(count, 1) << c.what;
    EXPECT_EQ(left[0].key.keysym.scancode, SDL_SCANCODE_A) << c.what;
  }
}

// Ended from outside (the window closed, a signal), the intro's text mode closes
// the window at once and the end waits for nothing.
TEST_F(WindowHostTest, AnEndFromOutsideClosesAtTheTextMode) {
  SetVideoMode(kGraphicsMode);
  FramesBegin();
  push(quit_event());
  FrameDrawn();
  EXPECT_EQ(g_delivered, Bytes{0x01});
  SetVideoMode(kTextMode);
  EXPECT_FALSE(WindowHostSeam::WindowOpen(*host_));
  EXPECT_FALSE(WindowHostSeam::ShowingText(*host_));
  host_->ProgramEnded(0);
}

// The look key switches sharp and crt, and the keyboard never hears of it.
TEST_F(WindowHostTest, TheLookKeyCyclesTheLooksAndNeverReachesTheKeyboard) {
  SetVideoMode(kGraphicsMode);
  FramesBegin();
  EXPECT_EQ(WindowHostSeam::CurrentLook(*host_), Look::kSharp);
  for (const Look expected : {Look::kCrt, Look::kSharp, Look::kCrt}) {
    g_delivered.clear();
    push(key_event(SDL_KEYDOWN, SDL_SCANCODE_GRAVE));
    push(key_event(SDL_KEYDOWN, SDL_SCANCODE_GRAVE, true));  // held: once
    push(key_event(SDL_KEYUP, SDL_SCANCODE_GRAVE));
    FrameDrawn();
    FrameDrawn();
    EXPECT_EQ(WindowHostSeam::CurrentLook(*host_), expected);
    EXPECT_TRUE(g_delivered.empty());
  }
  EXPECT_EQ(static_cast<int>(SDL_SCANCODE_GRAVE), kLookKey);
}

// What the keyboard gets at the frame point after the events, and at the one after
// that: a key let go of in the same batch as it went down is held down until then.
TEST_F(WindowHostTest, KeyEventsReachTheKeyboardAtTheNextFramePoint) {
  const struct {
    const char* what;
    std::vector<SDL_Event> events;
    Bytes expected;
    Bytes next_point;
  } cases[] = {
      {"Q down", {key_event(SDL_KEYDOWN, SDL_SCANCODE_Q)}, {0x10}, {}},
      {"Q let go in a later frame", {key_event(SDL_KEYUP, SDL_SCANCODE_Q)}, {0x90}, {}},
      {"Q tapped within one frame: held until the next frame point",
       {key_event(SDL_KEYDOWN, SDL_SCANCODE_Q), key_event(SDL_KEYDOWN, SDL_SCANCODE_Q, true),
        key_event(SDL_KEYUP, SDL_SCANCODE_Q)},
       {0x10, 0x10},
       {0x90}},
      {"Up arrow tapped", {key_event(SDL_KEYDOWN, SDL_SCANCODE_UP), key_event(SDL_KEYUP, SDL_SCANCODE_UP)},
       {0xE0, 0x48},
       {0xE0, 0xC8}},
      {"Pause held: once, no break",
       {key_event(SDL_KEYDOWN, SDL_SCANCODE_PAUSE), key_event(SDL_KEYDOWN, SDL_SCANCODE_PAUSE, true),
        key_event(SDL_KEYUP, SDL_SCANCODE_PAUSE)},
       {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
       {}},
      {"F11 toggles fullscreen and still reaches the keyboard",
       {key_event(SDL_KEYDOWN, SDL_SCANCODE_F11), key_event(SDL_KEYUP, SDL_SCANCODE_F11)},
       {0x57},
       {0xD7}},
      {"a key the board lacks", {key_event(SDL_KEYDOWN, SDL_SCANCODE_AC_BACK)}, {}, {}},
  };
  SetVideoMode(kGraphicsMode);
  FramesBegin();
  for (const auto& c : cases) {
    g_delivered.clear();
    for (const SDL_Event& event : c.events) push(event);
    EXPECT_TRUE(g_delivered.empty()) << c.what;  // nothing before the frame point
    FrameDrawn();
    EXPECT_EQ(g_delivered, c.expected) << c.what;
    g_delivered.clear();
    FrameDrawn();
    EXPECT_EQ(g_delivered, c.next_point) << c.what;
  }
}

// F12 keeps the frame on screen in the pictures folder and is the host's alone:
// the keyboard gets nothing of it, held or let go of.
TEST_F(WindowHostTest, F12KeepsTheFrameAndNeverReachesTheKeyboard) {
  testing_support::TempDir pictures;
  ::setenv("XDG_PICTURES_DIR", pictures.path().c_str(), 1);
  SetVideoMode(kGraphicsMode);
  FramesBegin();
  push(key_event(SDL_KEYDOWN, SDL_SCANCODE_F12));
  push(key_event(SDL_KEYDOWN, SDL_SCANCODE_F12, true));
  FrameDrawn();
  push(key_event(SDL_KEYUP, SDL_SCANCODE_F12));
  FrameDrawn();
  ::unsetenv("XDG_PICTURES_DIR");
  EXPECT_TRUE(g_delivered.empty());
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(pictures.path())) {
    kept.push_back(entry.path().filename().string());
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"zeltogram-frame-1-1600x1200.png", "zeltogram-frame-1.png"}));
}

TEST_F(WindowHostTest, CloseRequestsBecomeEscDownOnce) {
  SetVideoMode(kGraphicsMode);
  FramesBegin();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  push(quit);
  FrameDrawn();
  EXPECT_EQ(g_delivered, Bytes{0x01});
  // Nothing can let go of Esc afterwards, not even Esc itself.
  push(key_event(SDL_KEYUP, SDL_SCANCODE_ESCAPE));
  push(key_event(SDL_KEYDOWN, SDL_SCANCODE_Q));
  push(quit);
  FrameDrawn();
  EXPECT_EQ(g_delivered, Bytes{0x01});
}

TEST_F(WindowHostTest, InterruptSignalBecomesEscDown) {
  SetVideoMode(kGraphicsMode);
  FramesBegin();
  std::raise(SIGINT);
  EXPECT_TRUE(g_delivered.empty());
  FrameDrawn();
  EXPECT_EQ(g_delivered, Bytes{0x01});
}

TEST_F(WindowHostTest, WithoutVsyncTheClockPacesAt70Hz) {
  SetVideoMode(kGraphicsMode);
  ASSERT_FALSE(WindowHostSeam::CurrentPacing(*host_).vsync);  // the dummy driver has no display to wait for
  // Timed from before the clock starts at frame point 0: however late this test is
  // scheduled, the frames cannot come sooner than the clock allows.
  const auto start = std::chrono::steady_clock::now();
  FramesBegin();
  constexpr int kFrames = 21;
  for (int i = 0; i < kFrames; ++i) FrameDrawn();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, (kFrames - 0.5) / kVgaRefreshHz);
}

// Each frame is presented once, and only when it changed: the picture, a colour
// or the window. With either way of drawing.
TEST_F(WindowHostTest, PresentsAFrameOnceAndOnlyWhenItChanged) {
  std::uint8_t level = 10;
  for (const char* presentation : {"surface", "renderer"}) {
    ::setenv("ZELTOGRAM_PRESENT", presentation, 1);
    SetVideoMode(kGraphicsMode);
    ::unsetenv("ZELTOGRAM_PRESENT");
    EXPECT_EQ(WindowHostSeam::CurrentPresentation(*host_), std::string_view(presentation) == "surface"
                                                ? WindowHost::Presentation::kSurface
                                                : WindowHost::Presentation::kRenderer);
    FramesBegin();
    const int opened = WindowHostSeam::Presents(*host_);
    FrameDrawn();
    FrameDrawn();
    EXPECT_EQ(WindowHostSeam::Presents(*host_), opened) << presentation;
    FrameBuffer()[5000] = 77;
    FrameDrawn();
    EXPECT_EQ(WindowHostSeam::Presents(*host_), opened + 1) << presentation;
    FrameDrawn();
    EXPECT_EQ(WindowHostSeam::Presents(*host_), opened + 1) << presentation;
    level += 10;
    const std::uint8_t grey[] = {level, level, level};
    SetDacRegisters(77, 1, grey);
    FrameDrawn();
    EXPECT_EQ(WindowHostSeam::Presents(*host_), opened + 2) << presentation;
    host_->ProgramEnded(0);  // still in mode 13h: closed at once
  }
}

// Either way of drawing, at any window size down to one pixel: frames that change
// are drawn and presented, and nothing crashes.
TEST_F(WindowHostTest, EitherPresenterDrawsAtAnyWindowSize) {
  const Size sizes[] = {{1, 1}, {2, 2}, {1, 300}, {300, 1}, {10, 8}, {53, 40}, {159, 119}, {1200, 700}};
  for (const char* presentation : {"surface", "renderer"}) {
    ::setenv("ZELTOGRAM_PRESENT", presentation, 1);
    SetVideoMode(kGraphicsMode);
    ::unsetenv("ZELTOGRAM_PRESENT");
    FramesBegin();
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; window == nullptr && id < 64; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    SDL_SetWindowMinimumSize(window, 1, 1);
    std::uint8_t colour = 1;
    for (const Size size : sizes) {
      SDL_SetWindowSize(window, size.w, size.h);
      int w = 0;
      int h = 0;
      SDL_GetWindowSize(window, &w, &h);
      EXPECT_EQ((Size{w, h}), size) << presentation;
      const int presents = WindowHostSeam::Presents(*host_);
      for (int i = 0; i < 3; ++i) {
        // A column that a small picture does not show, then the whole frame.
        for (int y = 0; y < 200; ++y) FrameBuffer()[y * 320 + (i * 53) % 320] = colour;
        FrameDrawn();
        std::memset(FrameBuffer(), colour, 64000);
        FrameDrawn();
        colour ^= 1;
      }
      EXPECT_GE(WindowHostSeam::Presents(*host_), presents + 3) << presentation << " at " << size.w << "x" << size.h;
    }
    SetVideoMode(kTextMode);
  }
}

int graphics_program() {
  return RunProgram([] { SetVideoMode(kGraphicsMode); });
}

TEST(RunWindow, WithoutAWindowEndsTheRunWithOneLineAndItsExitCode) {
  ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  WindowHost host;
  ASSERT_FALSE(host.Started());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunWindow({&graphics_program, "."}, host), kNoWindowExitCode);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("zeltogram: SDL's video did not start: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  use_dummy_driver();
}

// 24- or 32-bit BMP pixel at (x, y) as 0xRRGGBB.
std::uint32_t bmp_pixel(SDL_Surface* surface, int x, int y) {
  Uint8 r = 0;
  Uint8 g = 0;
  Uint8 b = 0;
  const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
  Uint32 value = 0;
  std::memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
  SDL_GetRGB(value, surface->format, &r, &g, &b);
  return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

TEST(WindowPicture, ShowsTheFrameSharpAtFourByThreeBetweenBlackBars) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zeltogram-window-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path previous_dir = fs::current_path();
  fs::current_path(dir);  // where the dummy driver writes its frames
  // The dummy driver saves every present of the window's own surface, which the
  // software renderer draws into.
  use_dummy_driver();
  ::setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  {
    WindowHost host;
    ASSERT_TRUE(host.Started()) << host.StartError();
    SetHost(&host);
    PowerOn();
    SetVideoMode(kGraphicsMode);
    // A fresh SDL numbers its first window 1.
    SDL_Window* window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "zeltogram");
    int opened_w = 0;
    int opened_h = 0;
    SDL_GetWindowSize(window, &opened_w, &opened_h);
    EXPECT_EQ((Size{opened_w, opened_h}), DefaultWindowSize(1024, 768));  // the dummy display's size
    SDL_SetWindowSize(window, 1200, 700);  // wider than 4:3: bars left and right
    // Colour 1 full red, 2 a mid blue; a 2 x 2 checker of them, one screen pixel
    // each, then a full-width white band in rows 100 to 109.
    const std::uint8_t dac[] = {0, 0, 0, 63, 0, 0, 0, 0, 32, 63, 63, 63};
    SetDacRegisters(0, 4, dac);
    std::uint8_t* frame = FrameBuffer();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) frame[y * 320 + x] = static_cast<std::uint8_t>(1 + (x + y) % 2);
    }
    for (int y = 100; y < 110; ++y) {
      for (int x = 0; x < 320; ++x) frame[y * 320 + x] = 3;
    }
    FramesBegin();
    SetHost(nullptr);
  }
  ::unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
  ::unsetenv("SDL_RENDER_DRIVER");
  fs::current_path(previous_dir);

  fs::path last;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (last.empty() || entry.path().filename() > last.filename()) last = entry.path();
  }
  ASSERT_FALSE(last.empty()) << "the dummy driver saved no frame";
  SDL_Surface* shot = SDL_LoadBMP(last.string().c_str());
  ASSERT_NE(shot, nullptr) << SDL_GetError();
  const int w = shot->w;
  const int h = shot->h;
  ASSERT_EQ((Size{w, h}), (Size{1200, 700}));
  const Rect picture = Letterbox(w, h);

  // Black bars outside the picture, none inside it.
  for (int y : {0, 350, 699}) {
    EXPECT_EQ(bmp_pixel(shot, 0, y), 0u) << y;
    EXPECT_EQ(bmp_pixel(shot, picture.x - 1, y), 0u) << y;
    EXPECT_EQ(bmp_pixel(shot, picture.x + picture.w, y), 0u) << y;
    EXPECT_EQ(bmp_pixel(shot, w - 1, y), 0u) << y;
    EXPECT_NE(bmp_pixel(shot, picture.x, y), 0u) << y;
    EXPECT_NE(bmp_pixel(shot, picture.x + picture.w - 1, y), 0u) << y;
  }

  // The centre of every source pixel in a sample shows its colour exactly: sharp,
  // and the 6-bit levels expanded (63 to 255, 32 to 130).
  const auto centre_x = [&](int x) { return picture.x + (2 * x + 1) * picture.w / 640; };
  const auto centre_y = [&](int y) { return picture.y + (2 * y + 1) * picture.h / 400; };
  for (int y : {0, 1, 37, 98, 99, 150, 199}) {
    for (int x : {0, 1, 2, 101, 160, 318, 319}) {
      const std::uint32_t expected = (x + y) % 2 == 0 ? 0xFF0000u : 0x000082u;
      EXPECT_EQ(bmp_pixel(shot, centre_x(x), centre_y(y)), expected) << x << "," << y;
    }
  }
  // The white band is 10 of 200 rows: a twentieth of the picture's height, 4:3.
  int band_rows = 0;
  for (int y = 0; y < h; ++y) band_rows += bmp_pixel(shot, w / 2, y) == 0xFFFFFFu ? 1 : 0;
  EXPECT_NEAR(band_rows, picture.h / 20.0, 1.0);
  SDL_FreeSurface(shot);
  fs::remove_all(dir);
}


bool g_open_while_running = false;
bool g_open_after_end = true;

void failing_body() {
  SetVideoMode(kGraphicsMode);
  g_open_while_running = WindowHostSeam::WindowOpen(dynamic_cast<WindowHost&>(CurrentHost()));
  RunError(kHeapOverflow);
}

int failing_program() {
  const int exit_code = RunProgram(&failing_body);
  g_open_after_end = WindowHostSeam::WindowOpen(dynamic_cast<WindowHost&>(CurrentHost()));
  return exit_code;
}

TEST(RunWindow, ReturnsTheExitCodeAndClosesTheWindowOnARunTimeError) {
  use_dummy_driver();
  WindowHost host;
  EXPECT_EQ(RunWindow({&failing_program, "."}, host), kHeapOverflow);
  EXPECT_TRUE(g_open_while_running);
  EXPECT_FALSE(g_open_after_end);  // still in mode 13h, yet the window is gone
  EXPECT_EQ(dynamic_cast<WindowHost*>(&CurrentHost()), nullptr);
}

TEST(StartOnDisplay, RefusesSdlsDriversThatShowNothing) {
  for (const char* driver : {"offscreen", "dummy", "evdev"}) {
    ::setenv("SDL_VIDEODRIVER", driver, 1);
    std::string no_window;
    EXPECT_EQ(StartOnDisplay(no_window), nullptr) << driver;
    EXPECT_NE(no_window.find(driver), std::string::npos) << no_window;
  }
  use_dummy_driver();
}

}  // namespace
}  // namespace hosts::window
