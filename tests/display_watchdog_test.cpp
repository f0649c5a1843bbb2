// The watchdog's rule for cutting a display that does not answer, fed with looks
// on a clock of the test's own; and how it finds the connections to the display
// DISPLAY names.
#include "hosts/window/display_watchdog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "test_dir.h"

namespace hosts::window {
namespace {

using Clock = DisplayLook::Clock;
using std::chrono::milliseconds;

enum class Mover { kNone, kThreads, kAnswer, kUnread, kServer };

// Looks every step ms from 0 to 2 s: a stop asked from stop_at on (never when
// -1), the host waiting from wait_from on (not at all when -1) and in a new wait
// from new_wait_at on; mover moving at the look at move_at, or at every look.
struct Script {
  const char* name;
  int expected_cut_ms;  // the look that cuts, -1 for none
  int step = 10;
  int stop_at = 0;
  int wait_from = -100;
  int new_wait_at = -1;
  int connection = 5;
  Mover mover = Mover::kNone;
  int move_at = -1;
  bool always = false;
  long unread = 0;  // what the display has yet to read while nothing moves
};

std::optional<int> first_cut(const Script& s) {
  CutRule rule;
  const Clock::time_point zero = Clock::now();
  for (int ms = 0; ms <= 2000; ms += s.step) {
    DisplayLook look;
    look.at = zero + milliseconds(ms);
    look.stop_asked = s.stop_at >= 0 && ms >= s.stop_at;
    if (s.wait_from != -1 && ms >= s.wait_from) {
      const bool second = s.new_wait_at >= 0 && ms >= s.new_wait_at;
      look.waiting_since = zero + milliseconds(second ? s.new_wait_at : s.wait_from);
    }
    look.connection = s.connection;
    // What the display has read: once more at move_at, or at every look.
    look.unread = s.unread;
    if (s.mover == Mover::kUnread) look.unread += s.always ? ms : (ms >= s.move_at ? 32 : 0);
    if (s.always || ms == s.move_at) {
      switch (s.mover) {
        case Mover::kNone:
        case Mover::kUnread:
          break;
        case Mover::kThreads: look.threads_running = true; break;
        case Mover::kAnswer: look.answer_waiting = true; break;
        case Mover::kServer: look.server_running = true; break;
      }
    }
    if (rule.Cuts(look)) return ms;
  }
  return std::nullopt;
}

const Script kScripts[] = {
    {.name = "StillForThirtyMillisecondsAndThreeLooksCuts", .expected_cut_ms = 30},
    {.name = "StillWithBytesLeftUnreadCuts", .expected_cut_ms = 30, .unread = 4096},
    {.name = "ThreeLooksNeedThirtyMilliseconds", .expected_cut_ms = 30, .step = 5},
    {.name = "ThirtyMillisecondsNeedThreeLooks", .expected_cut_ms = 60, .step = 20},
    {.name = "ItsThreadsRunningPostpone", .expected_cut_ms = 50, .mover = Mover::kThreads, .move_at = 20},
    {.name = "AnAnswerWaitingPostpones", .expected_cut_ms = 50, .mover = Mover::kAnswer, .move_at = 20},
    {.name = "WhatTheDisplayReadsPostpones", .expected_cut_ms = 50, .mover = Mover::kUnread, .move_at = 20},
    {.name = "TheServerRunningPostpones", .expected_cut_ms = 50, .mover = Mover::kServer, .move_at = 20},
    {.name = "OneSecondAfterTheStopCutsWhateverMoves", .expected_cut_ms = 1000, .mover = Mover::kThreads,
     .always = true},
    {.name = "TheDisplayReadingAllAlongIsCutAfterASecond", .expected_cut_ms = 1000, .mover = Mover::kUnread,
     .always = true},
    {.name = "ASecondCountsFromALateStop", .expected_cut_ms = 1100, .stop_at = 100, .mover = Mover::kServer,
     .always = true},
    {.name = "ASecondCountsFromAWaitBegunAfterTheStop", .expected_cut_ms = 1500, .wait_from = 500,
     .mover = Mover::kAnswer, .always = true},
    {.name = "ANewWaitCountsAfresh", .expected_cut_ms = 55, .step = 5, .new_wait_at = 25},
    {.name = "NoStopNeverCuts", .expected_cut_ms = -1, .stop_at = -1},
    {.name = "NoWaitNeverCuts", .expected_cut_ms = -1, .wait_from = -1},
    {.name = "NoConnectionNeverCuts", .expected_cut_ms = -1, .connection = -1},
};

class CutRuleTest : public ::testing::TestWithParam<Script> {};

TEST_P(CutRuleTest, CutsAtTheLookExpected) {
  const Script& s = GetParam();
  const std::optional<int> cut = first_cut(s);
  if (s.expected_cut_ms < 0) {
    EXPECT_FALSE(cut.has_value()) << "cut at " << cut.value_or(0) << " ms";
  } else {
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(*cut, s.expected_cut_ms);
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, CutRuleTest, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// DISPLAY changed for one case and put back.
class Display {
 public:
  explicit Display(const char* value) {
    if (const char* before = std::getenv("DISPLAY")) before_ = before;
    if (value != nullptr) {
      ::setenv("DISPLAY", value, 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  ~Display() {
    if (before_) {
      ::setenv("DISPLAY", before_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

 private:
  std::optional<std::string> before_;
};

TEST(NamedX11Addresses, AreTheLocalSocketsOfTheDisplayNamed) {
  const struct {
    const char* display;
    std::vector<std::string> expected;
  } cases[] = {
      {":5", {"/tmp/.X11-unix/X5", "@/tmp/.X11-unix/X5"}},
      {"unix:12.1", {"/tmp/.X11-unix/X12", "@/tmp/.X11-unix/X12"}},
      {"example.org:0", {}},
      {":x", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    const Display display(c.display);
    EXPECT_EQ(NamedX11Addresses(), c.expected) << (c.display != nullptr ? c.display : "(none)");
  }
}

// A Unix socket's name for address, '@' standing for the abstract namespace's
// leading zero byte, and the name's length.
struct UnixName {
  explicit UnixName(const std::string& address) {
    name.sun_family = AF_UNIX;
    std::memcpy(name.sun_path, address.data(), address.size());
    if (address.front() == '@') name.sun_path[0] = '\0';
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() +
                                    (address.front() == '@' ? 0 : 1));
  }
  sockaddr* Address() { return reinterpret_cast<sockaddr*>(&name); }
  sockaddr_un name{};
  socklen_t length;
};

int listening_socket(const std::string& address) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  UnixName name(address);
  EXPECT_EQ(::bind(listener, name.Address(), name.length), 0) << address;
  EXPECT_EQ(::listen(listener, 4), 0);
  return listener;
}

int connected_socket(const std::string& address) {
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  UnixName name(address);
  EXPECT_EQ(::connect(client, name.Address(), name.length), 0) << address;
  return client;
}

// Only the process's sockets whose other end is one of the addresses: not the
// listeners, nor a connection to another name.
TEST(SocketsConnectedTo, FindsTheConnectionsToTheAddressesAlone) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "X9").string();
  const std::string abstract = "@" + path + "-abstract";
  const std::string other = (dir.path() / "X10").string();
  const int listeners[] = {listening_socket(path), listening_socket(abstract), listening_socket(other)};
  const int to_path = connected_socket(path);
  const int to_abstract = connected_socket(abstract);
  const int to_other = connected_socket(other);
  std::vector<int> found = SocketsConnectedTo({path, abstract});
  std::sort(found.begin(), found.end());
  std::vector<int> expected{to_path, to_abstract};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(SocketsConnectedTo({}), std::vector<int>{});
  for (const int fd : {to_path, to_abstract, to_other}) ::close(fd);
  for (const int fd : listeners) ::close(fd);
}

}  // namespace
}  // namespace hosts::window
