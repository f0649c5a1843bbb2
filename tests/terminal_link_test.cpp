// When the terminal host lets the next frame go, on a clock of the test's own: each
// case sits on the edge of one rule, so moving that rule either way fails it.
#include "hosts/terminal/terminal_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using hosts::terminal::TerminalLink;
using std::chrono::milliseconds;

enum class Op { kWrite, kAnswer, kMaySend, kMayNotSend };

struct Step {
  Op op;
  long long ms;         // when: for a write, its last byte
  std::size_t bytes = 0;  // a write's size
  long long begun_ms = -1;  // a write's first byte; -1: at ms
};

struct LinkCase {
  const char* what;
  bool answers;
  std::vector<Step> steps;
};

// A link measured at 100 000 bytes a second: a frame of 10 000 bytes begun at 0,
// written at 10, answered at 100.
const std::vector<Step> kMeasured = {{Op::kWrite, 10, 10000, 0}, {Op::kAnswer, 100}};

std::vector<Step> after_measured(std::vector<Step> steps) {
  std::vector<Step> all = kMeasured;
  all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

const LinkCase kCases[] = {
    {"the first frame goes at once", true, {{Op::kMaySend, 0}}},
    {"before any answer, one frame out holds the next", true,
     {{Op::kWrite, 5, 100}, {Op::kMayNotSend, 6}}},
    {"a frame the budget carries goes while the last is on its way", true,
     after_measured({{Op::kWrite, 110, 10000, 100}, {Op::kMaySend, 111}})},
    {"a byte over the budget holds it", true,
     after_measured({{Op::kWrite, 110, 10001, 100}, {Op::kMayNotSend, 111}})},
    {"never more than four frames unanswered, however fast the link", true,
     {{Op::kWrite, 1, 1000000, 0}, {Op::kAnswer, 10}, {Op::kWrite, 11, 1}, {Op::kMaySend, 11},
      {Op::kWrite, 12, 1}, {Op::kMaySend, 12}, {Op::kWrite, 13, 1}, {Op::kMaySend, 13},
      {Op::kWrite, 14, 1}, {Op::kMayNotSend, 15}}},
    {"the rate counts from the last answer when the frame waited behind another", true,
     // 10 000 bytes over 100 ms, then a frame of 1000 bytes begun at 20, while the
     // first was out, answered at 110: 1000 bytes in the 10 ms since the link was free
     // for it, 100 000 a second; a frame of 10 000 fits the budget, 10 001 does not.
     after_measured({{Op::kWrite, 21, 1000, 20}, {Op::kAnswer, 110}, {Op::kWrite, 120, 10000, 110},
                     {Op::kMaySend, 121}, {Op::kAnswer, 220}, {Op::kWrite, 230, 10001, 220},
                     {Op::kMayNotSend, 231}})},
    {"a frame unanswered for just under a second still holds", true,
     {{Op::kWrite, 10, 100, 0}, {Op::kWrite, 20, 100}, {Op::kMayNotSend, 1009}}},
    {"a frame unanswered for a second: the terminal does not answer", true,
     {{Op::kWrite, 10, 100, 0}, {Op::kWrite, 20, 100}, {Op::kMaySend, 1010}}},
    {"without answers, frames by the clock: 4000 bytes a millisecond", false,
     {{Op::kMaySend, 0}, {Op::kWrite, 1, 400000, 0}, {Op::kMayNotSend, 99}, {Op::kMaySend, 100}}},
    {"without answers, a slow write has already paid", false,
     {{Op::kWrite, 150, 400000, 0}, {Op::kMaySend, 150}}},
};

TEST(TerminalLinkTest, EachRuleAtItsEdge) {
  for (const LinkCase& c : kCases) {
    TerminalLink link(c.answers);
    const TerminalLink::Clock::time_point zero{};
    int index = 0;
    for (const Step& step : c.steps) {
      const auto at = zero + milliseconds(step.ms);
      const std::string where = std::string(c.what) + ", step " + std::to_string(index++);
      switch (step.op) {
        case Op::kWrite:
          link.Written(step.bytes, step.begun_ms < 0 ? at : zero + milliseconds(step.begun_ms), at);
          break;
        case Op::kAnswer:
          link.Answered(1, at);
          break;
        case Op::kMaySend:
          EXPECT_TRUE(link.MaySend(at)) << where;
          break;
        case Op::kMayNotSend:
          EXPECT_FALSE(link.MaySend(at)) << where;
          break;
      }
    }
  }
}

TEST(TerminalLinkTest, TheTimeoutStopsTheAskingAndSaysSoOnce) {
  TerminalLink link(true);
  const TerminalLink::Clock::time_point zero{};
  link.Written(100, zero, zero);
  EXPECT_TRUE(link.Asks());
  EXPECT_FALSE(link.TakeFellSilent());
  EXPECT_TRUE(link.MaySend(zero + milliseconds(1000)));
  EXPECT_FALSE(link.Asks());
  EXPECT_FALSE(link.Waiting());
  EXPECT_TRUE(link.TakeFellSilent());
  EXPECT_FALSE(link.TakeFellSilent());
  // Paced by the clock from then on.
  link.Written(4000, zero + milliseconds(1000), zero + milliseconds(1000));
  EXPECT_FALSE(link.MaySend(zero + milliseconds(1000)));
  EXPECT_TRUE(link.MaySend(zero + milliseconds(1001)));
}

}  // namespace
