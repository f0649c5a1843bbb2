#include "hosts/shared/frame_pacer.h"

#include <gtest/gtest.h>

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
