#include "hosts/shared/frame_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hosts {
namespace {

TEST(RefreshesPerFrame, OnePerRefreshFrom59To105HzAndNearest70Above) {
  const struct {
    double hz;
    int expected;
  } cases[] = {{0, 0},   {30, 0},  {50, 0},  {58, 0},  {58.9, 0}, {59, 1},  {59.94, 1}, {60, 1},
               {72, 1},  {75, 1},  {85, 1},  {100, 1}, {105, 1},  {106, 2}, {120, 2},   {144, 2},
               {165, 2}, {240, 3}, {360, 5}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(RefreshesPerFrame(c.hz), c.expected) << c.hz << " Hz";
}

// A display refreshing at its mode's own rate (a whole number of hertz, or a
// fraction such as NTSC's 59.94 Hz, 60000 refreshes in 1001 s), its refresh k at
// k / rate seconds (the synthetic clock), and a host that shows each intro frame
// for the refreshes the pace gives it: the refreshes each of the first frames got,
// what each refresh showed, and the frame on screen after ten minutes.
TEST(Pace, RefreshesPerFrameAtEachDisplayRate) {
  const struct {
    RefreshRate rate;
    Pace pace;
    const char* refreshes_of_frames;  // frames 0 to 23
    std::uint64_t frame_at_ten_minutes;
  } cases[] = {
      // One frame in seven never shown: the scroll keeps the intro's speed.
      {{60}, Pace::kExact, "111111011111101111110111", 42051},
      // At 59.94 Hz taken as 60 the run would be 42 frames behind by now.
      {{60000, 1001}, Pace::kExact, "111111011111101111110111", 42051},
      {{75}, Pace::kExact, "211111111111112111111111", 42051},
      {{100}, Pace::kExact, "212121121212112121211212", 42051},
      {{120}, Pace::kExact, "222122122212212221221222", 42051},
      {{120000, 1001}, Pace::kExact, "222122122212212221221222", 42051},
      {{144}, Pace::kExact, "322222222222222222322222", 42051},
      // Every frame shown, at the display's speed.
      {{60}, Pace::kSmooth, "111111111111111111111111", 36000},
      {{75}, Pace::kSmooth, "111111111111111111111111", 45000},
      {{100}, Pace::kSmooth, "111111111111111111111111", 60000},
      {{120}, Pace::kSmooth, "222222222222222222222222", 36000},
      {{144}, Pace::kSmooth, "222222222222222222222222", 43200},
  };
  for (const auto& c : cases) {
    const double hz = c.rate.Hz();
    const auto refreshes_of = [&](std::uint64_t frame) {
      return c.pace == Pace::kExact ? ExactRefreshesOfFrame(frame, c.rate) : RefreshesPerFrame(hz);
    };
    std::string pattern;
    std::vector<std::uint64_t> shown;  // the frame on screen at each refresh
    const auto ten_minutes = static_cast<std::uint64_t>(600 * c.rate.refreshes / c.rate.seconds);
    for (std::uint64_t frame = 0; shown.size() <= ten_minutes; ++frame) {
      const int refreshes = refreshes_of(frame);
      if (frame < 24) pattern += static_cast<char>('0' + refreshes);
      for (int r = 0; r < refreshes; ++r) shown.push_back(frame);
    }
    const std::string what = std::to_string(hz) + " Hz " + PaceName(c.pace);
    EXPECT_EQ(pattern, c.refreshes_of_frames) << what;
    EXPECT_EQ(shown[ten_minutes], c.frame_at_ten_minutes) << what;
    if (c.pace != Pace::kExact) continue;
    // Each refresh shows the frame current at its time, as the VGA's clock has it.
    for (std::uint64_t k = 0; k < ten_minutes; k += 7) {
      const double at = static_cast<double>(k) * static_cast<double>(c.rate.seconds) /
                        static_cast<double>(c.rate.refreshes);
      ASSERT_EQ(shown[k], static_cast<std::uint64_t>(at * kVgaRefreshHz + 1e-9)) << what << ", refresh " << k;
      ASSERT_EQ(ExactFrameAtRefresh(k, c.rate), shown[k]) << what << ", refresh " << k;
    }
    // As even as the refresh allows: the frames a refresh moves on, and the refreshes
    // a frame lasts, each take only the two whole numbers around their average.
    for (std::uint64_t k = 1; k < ten_minutes; ++k) {
      ASSERT_LE(shown[k] - shown[k - 1], static_cast<std::uint64_t>(kVgaRefreshHz / hz) + 1) << what;
    }
  }
}

TEST(Pace, NamesAndParsing) {
  for (const Pace pace : {Pace::kSmooth, Pace::kExact}) {
    Pace parsed = pace == Pace::kSmooth ? Pace::kExact : Pace::kSmooth;
    EXPECT_TRUE(ParsePace(PaceName(pace), parsed));
    EXPECT_EQ(parsed, pace);
  }
  Pace untouched = Pace::kSmooth;
  for (const char* text : {"", "Exact", "fast", "smooth "}) EXPECT_FALSE(ParsePace(text, untouched)) << text;
}

// Times, in periods, at which a waiting host asks whether the next frame is due.
struct ScheduleCase {
  const char* what;
  std::vector<double> asked_at;
  std::vector<bool> due;
  double next_due;  // in periods, after the last question
};

TEST(FrameSchedule, DueOnePeriodAfterTheLastAndStartsAfreshWhenFarBehind) {
  const ScheduleCase cases[] = {
      {"on time", {0.5, 1.0, 1.5, 2.0}, {false, true, false, true}, 3.0},
      // A late frame does not move the ones after it: the average rate holds.
      {"a little late", {1.3, 1.6, 2.0}, {true, false, true}, 3.0},
      {"three frames behind: caught up one by one", {4.0, 4.0, 4.0, 4.0}, {true, true, true, true}, 5.0},
      // More than four frames behind (a suspended process): counted afresh from now.
      {"ten frames behind", {11.0, 11.0, 11.5, 12.0}, {true, false, false, true}, 13.0},
  };
  constexpr double kPeriod = 1.0 / kVgaRefreshHz;
  for (const ScheduleCase& c : cases) {
    FrameSchedule schedule;
    EXPECT_DOUBLE_EQ(schedule.Period(), kPeriod);
    schedule.Start(0.0);
    for (std::size_t i = 0; i < c.asked_at.size(); ++i) {
      EXPECT_EQ(schedule.Due(c.asked_at[i] * kPeriod), c.due[i]) << c.what << ", question " << i;
    }
    EXPECT_NEAR(schedule.NextDue(), c.next_due * kPeriod, 1e-9) << c.what;
  }
}

TEST(FrameSchedule, StartCountsFromTheTimeGiven) {
  FrameSchedule schedule(50.0);
  schedule.Start(100.0);
  EXPECT_FALSE(schedule.Due(100.01));
  EXPECT_TRUE(schedule.Due(100.02));
  EXPECT_DOUBLE_EQ(schedule.NextDue(), 100.04);
}

}  // namespace
}  // namespace hosts
