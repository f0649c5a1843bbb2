// The terminal host driven through a pseudo-terminal: the terminal comes back as
// it was on every way the program can end, keys and stop signals reach the
// keyboard, a resize redraws, and a terminal that does not keep up does not slow
// the program down.
#include "hosts/terminal/terminal_host.h"
#include "hosts/terminal/terminal_session.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/frame_clock.h"
#include "platform/interrupt_vectors.h"
#include "platform/port_bus.h"
#include "platform/run_time.h"
#include "platform/text_console.h"
#include "platform/video_bios.h"
#include "test_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kEnterScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveScreen = "\x1b[?1049l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kUpperHalf = "\xe2\x96\x80";

// How the program in the child ends.
enum class Ending {
  kTextMode,  // back to mode 3, then a line of text
  kRunError,  // run-time error 203 while in mode 13h
  kAbort,     // SIGABRT while in mode 13h
  kExit,      // exit(7) while in mode 13h
  kUntilKey,  // frames until the keyboard delivers a make code, then mode 3
  kTimed,     // 140 frames, each different, then mode 3 and the time they took
};

// What the test does to the terminal while the program runs.
enum class Action {
  kNone,
  kTypeCtrlC,
  kSignalTerm,
  kResizeThenTypeQ,
  kStopThenTypeQ,
  kReadLate,
  kResizeStormThenTypeQ,  // once the picture screen is up: 60 sizes in a row, then q
  kTypeQ,                 // q once the picture is up
  kTypeF12ThenQ,          // F12 (as xterm sends it), then q, once the picture is up
};

// The terminal the child runs on: its size, the picture asked for, and what it
// answers to the start-up questions (written as the device attributes query
// arrives), as a terminal that reports, with nothing of its own to say.
struct PtyTerminal {
  winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  hosts::terminal::PictureChoice choice = hosts::terminal::PictureChoice::kAuto;
  std::string answers = "\x1b[?62;22c";
  // Standard error a pipe whose reader has quit, and a ZELTOGRAM_TERMINAL the host
  // warns about there.
  bool error_reader_gone = false;
  // Standard error to this file; empty: the test's own.
  std::string error_path;
};

constexpr std::string_view kAttributesQuery = "\x1b[c";
constexpr std::string_view kStatusQuery = "\x1b[5n";

// The pictures these tests read are half blocks in 256 colours, whatever terminal
// the tests were started from says of itself.
const bool kTerminalNamed = [] { return ::setenv("TERM", "xterm-256color", 1) == 0; }();

Ending ending = Ending::kTextMode;
std::uint8_t makes[8];
int make_count = 0;

void record_makes() {
  const std::uint8_t byte = platform::In(0x60);
  if (byte < 0x80 && make_count < 8) makes[make_count++] = byte;
  platform::BiosKeyboardInterrupt();
}

void draw(int t) {
  std::uint8_t* frame = platform::FrameBuffer();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) frame[y * 320 + x] = static_cast<std::uint8_t>((x + 3 * t) / 4 + y);
}

void body() {
  const Clock::time_point start = Clock::now();
  platform::SetInterruptVector(platform::kKeyboardVector, &record_makes);
  platform::SetVideoMode(platform::kGraphicsMode);
  std::uint8_t dac[768];
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<std::uint8_t>((i * 7) % 64);
  platform::SetDacRegisters(0, 256, dac);
  draw(0);
  platform::FramesBegin();
  switch (ending) {
    case Ending::kTextMode:
      for (int t = 1; t <= 3; ++t) {
        draw(t);
        platform::FrameDrawn();
      }
      break;
    case Ending::kRunError:
      platform::FrameDrawn();
      platform::RunError(203);
    case Ending::kAbort:
      platform::FrameDrawn();
      std::abort();
    case Ending::kExit:
      platform::FrameDrawn();
      std::exit(7);
    case Ending::kUntilKey:
      for (int t = 1; make_count == 0 && t < 3000; ++t) {
        draw(t);
        platform::FrameDrawn();
      }
      break;
    case Ending::kTimed:
      for (int t = 1; t <= 140; ++t) {
        draw(t);
        platform::FrameDrawn();
      }
      break;
  }
  const long long elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  platform::SetVideoMode(platform::kTextMode);
  platform::ConsoleClear();
  std::string line = "back in text mode; makes:";
  for (int i = 0; i < make_count; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", makes[i]);
    line += hex;
  }
  line += "; ms " + std::to_string(elapsed_ms);
  platform::ConsoleWriteLine(line);
}

int program() { return platform::RunProgram(&body); }

struct PtyRun {
  std::string output;
  int status = 0;
  // From the answers to the first frame of any picture; -1 when none came.
  long long first_frame_ms = -1;
  termios before{};
  termios after{};
  bool finished = false;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// Runs the program in a child whose controlling terminal, standard input and
// standard output are the slave side of a fresh 80 x 24 pseudo-terminal, reading
// the master side and acting on the terminal as asked.
PtyRun run_in_pty(Ending how, Action action, const PtyTerminal& terminal = {}) {
  PtyRun run;
  int master = -1;
  int slave = -1;
  winsize size = terminal.size;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return run;
  }
  ::tcgetattr(slave, &run.before);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    ::close(master);
    if (!hosts::terminal::TerminalAvailable()) ::_exit(99);
    ending = how;
    if (!terminal.error_path.empty()) {
      const int error = ::open(terminal.error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error < 0) ::_exit(98);
      ::dup2(error, STDERR_FILENO);
      ::close(error);
    }
    if (terminal.error_reader_gone) {
      int pipe_ends[2];
      if (::pipe(pipe_ends) != 0) ::_exit(98);
      ::close(pipe_ends[0]);
      ::dup2(pipe_ends[1], STDERR_FILENO);
      ::close(pipe_ends[1]);
      ::setenv("ZELTOGRAM_TERMINAL", "no-such-picture", 1);
    }
    ::_exit(hosts::terminal::RunTerminal({&program, "."}, terminal.choice));
  }

  const Clock::time_point start = Clock::now();
  Clock::time_point answered_at = Clock::time_point::max();
  bool stormed = false;
  std::size_t status_scan = 0;
  const Clock::time_point deadline = start + std::chrono::seconds(30);
  bool acted = false;
  bool typed_after_stop = false;
  std::size_t resized_at = std::string::npos;
  bool exited = false;
  for (;;) {
    bool got = false;
    if (action == Action::kReadLate && Clock::now() < start + std::chrono::seconds(3)) {
      ::usleep(10000);
    } else {
      pollfd input{.fd = master, .events = POLLIN, .revents = 0};
      if (::poll(&input, 1, 20) > 0 && (input.revents & POLLIN) != 0) {
        char bytes[65536];
        const ssize_t count = ::read(master, bytes, sizeof bytes);
        if (count > 0) {
          run.output.append(bytes, static_cast<std::size_t>(count));
          got = true;
        }
      }
    }
    // The status report after each frame, answered as a terminal answers it.
    for (std::size_t at; (at = run.output.find(kStatusQuery, status_scan)) != std::string::npos;) {
      status_scan = at + kStatusQuery.size();
      EXPECT_EQ(::write(master, "\x1b[0n", 4), 4);
    }
    if (answered_at == Clock::time_point::max() && run.output.find(kAttributesQuery) != std::string::npos) {
      EXPECT_EQ(::write(master, terminal.answers.data(), terminal.answers.size()),
                static_cast<ssize_t>(terminal.answers.size()));
      answered_at = Clock::now();
    }
    if (action == Action::kResizeStormThenTypeQ && !stormed && run.output.find(kEnterScreen) != std::string::npos) {
      // Once the picture screen is up (raw input, the questions over, whatever
      // fits drawn or not): sizes from nothing to large and back, a few
      // milliseconds apart, then the size the run began with.
      stormed = true;
      for (int k = 0; k < 60; ++k) {
        winsize storm{.ws_row = static_cast<unsigned short>((k * 7) % 53), .ws_col = static_cast<unsigned short>((k * 13) % 170),
                      .ws_xpixel = static_cast<unsigned short>(k % 3 == 0 ? 0 : (k * 331) % 4000),
                      .ws_ypixel = static_cast<unsigned short>(k % 3 == 0 ? 0 : (k * 577) % 4000)};
        ::ioctl(master, TIOCSWINSZ, &storm);
        ::usleep(3000);
      }
      ::ioctl(master, TIOCSWINSZ, &size);
      ::usleep(100000);
      EXPECT_EQ(::write(master, "q", 1), 1);
    }
    // Act once a frame is on the screen.
    const bool picture_up =
        run.output.find(kEnterScreen) != std::string::npos && run.output.find(kUpperHalf) != std::string::npos;
    if (run.first_frame_ms < 0 && answered_at != Clock::time_point::max() &&
        (run.output.find(kUpperHalf) != std::string::npos || run.output.find("\x1bP0;1;0q") != std::string::npos ||
         run.output.find("\x1b_Ga=T,") != std::string::npos)) {
      run.first_frame_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - answered_at).count();
      if (action == Action::kTypeQ) {
        EXPECT_EQ(::write(master, "q", 1), 1);
      }
    }
    if (!acted && picture_up) {
      acted = true;
      switch (action) {
        case Action::kTypeCtrlC:
          EXPECT_EQ(::write(master, "\x03", 1), 1);
          break;
        case Action::kSignalTerm:
          ::kill(child, SIGTERM);
          break;
        case Action::kResizeThenTypeQ: {
          winsize larger{.ws_row = 40, .ws_col = 120, .ws_xpixel = 0, .ws_ypixel = 0};
          resized_at = run.output.size();
          ::ioctl(master, TIOCSWINSZ, &larger);  // the kernel sends SIGWINCH
          break;
        }
        case Action::kStopThenTypeQ:
          ::kill(child, SIGTSTP);
          break;
        case Action::kTypeF12ThenQ:
          EXPECT_EQ(::write(master, "\x1b[24~q", 6), 6);
          break;
        default:
          break;
      }
    }
    if (action == Action::kStopThenTypeQ && !typed_after_stop) {
      const std::size_t left = run.output.find(kLeaveScreen);
      const std::size_t back = left == std::string::npos ? left : run.output.find(kEnterScreen, left);
      if (back != std::string::npos && run.output.find(kUpperHalf, back) != std::string::npos) {
        EXPECT_EQ(::write(master, "q", 1), 1);
        typed_after_stop = true;
      }
    }
    // The 120 x 40 box starts at column 7 (1-based); once drawn there, press q.
    if (resized_at != std::string::npos && run.output.find("\x1b[1;7H", resized_at) != std::string::npos) {
      EXPECT_EQ(::write(master, "q", 1), 1);
      resized_at = std::string::npos;
    }
    if (exited && !got) break;  // everything the child wrote has been read
    if (!exited && ::waitpid(child, &run.status, WNOHANG) == child) exited = true;
    if (Clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &run.status, 0);
      ADD_FAILURE() << "the program did not end; output so far: " << run.output.size() << " bytes";
      break;
    }
  }
  run.finished = exited;
  ::tcgetattr(slave, &run.after);
  ::close(master);
  ::close(slave);
  return run;
}

struct HostCase {
  const char* name;
  Ending ending;
  Action action;
  bool killed_by_abort;
  int exit_code;
  const char* text_after;  // what the normal screen shows after the picture
};

// Everything the host wrote is well formed as a terminal reads it: every string
// terminator ends a string that was open, every end of a synchronized update
// follows its begin, and nothing is left open at the end.
void expect_matched_sequences(const std::string& out, const std::string& what) {
  enum class State { kGround, kEscape, kCsi, kString, kStringEscape } state = State::kGround;
  int synchronized = 0;
  std::string csi;
  for (std::size_t at = 0; at < out.size(); ++at) {
    const char byte = out[at];
    switch (state) {
      case State::kGround:
        if (byte == '\x1b') state = State::kEscape;
        break;
      case State::kEscape:
        ASSERT_NE(byte, '\\') << what << ": a string terminator with no string open, at " << at;
        state = byte == '[' ? State::kCsi
                : byte == 'P' || byte == '_' || byte == ']' ? State::kString
                                                              : State::kGround;
        csi.clear();
        break;
      case State::kCsi:
        if (byte >= 0x40 && byte <= 0x7E) {
          if (csi == "?2026" && byte == 'h') ++synchronized;
          if (csi == "?2026" && byte == 'l') {
            ASSERT_GT(synchronized, 0) << what << ": an end of a synchronized update never begun, at " << at;
            --synchronized;
          }
          state = State::kGround;
        } else if (byte == '\x18') {
          state = State::kGround;
        } else {
          csi += byte;
        }
        break;
      case State::kString:
        if (byte == '\x1b') state = State::kStringEscape;
        break;
      case State::kStringEscape:
        state = byte == '\\' ? State::kGround : State::kString;
        break;
    }
  }
  EXPECT_EQ(state, State::kGround) << what << ": a sequence left open at the end";
  EXPECT_EQ(synchronized, 0) << what << ": a synchronized update left open";
}

class TerminalHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(TerminalHostTest, TerminalComesBackAsItWas) {
  const HostCase& c = GetParam();
  const PtyRun run = run_in_pty(c.ending, c.action);
  ASSERT_TRUE(run.finished);
  if (c.killed_by_abort) {
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
  } else {
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.exit_code);
  }
  EXPECT_TRUE(same_settings(run.before, run.after)) << "terminal settings differ after the run";

  const std::string& out = run.output;
  const std::size_t enter = out.find(kEnterScreen);
  const std::size_t hide = out.find(kHideCursor);
  const std::size_t first_frame = out.find(kUpperHalf);
  const std::size_t leave = out.rfind(kLeaveScreen);
  const std::size_t show = out.rfind(kShowCursor);
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, hide);
  EXPECT_LT(hide, first_frame);
  EXPECT_LT(first_frame, leave);
  EXPECT_LT(hide, show);
  EXPECT_EQ(out.find(kEnterScreen, enter + 1), std::string::npos) << "entered twice";
  EXPECT_EQ(out.find(kLeaveScreen), leave) << "left twice";
  // Nothing of the picture reaches the normal screen.
  EXPECT_EQ(out.find(kUpperHalf, leave), std::string::npos);
  EXPECT_NE(out.find(c.text_after, leave), std::string::npos) << out.substr(leave);
  expect_matched_sequences(out, c.name);
}

// Each picture, its frames and its farewell, then the way back: well formed to the
// last byte, so a terminal that logs what it cannot take logs nothing.
TEST(TerminalHostEndingTest, EveryPictureEndsWithMatchedSequences) {
  using hosts::terminal::PictureChoice;
  for (const PictureChoice choice : {PictureChoice::kKitty, PictureChoice::kSixel, PictureChoice::kTrueColour}) {
    PtyTerminal terminal;
    terminal.choice = choice;
    const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kTypeQ, terminal);
    ASSERT_TRUE(run.finished);
    ASSERT_GE(run.first_frame_ms, 0);
    expect_matched_sequences(run.output, "picture " + std::to_string(static_cast<int>(choice)));
  }
}

// What a frame cut short leaves open, and only that, is closed on the way out.
TEST(TerminalHostEndingTest, AFrameCutShortIsClosedAsItWasLeft) {
  struct CutCase {
    const char* written;
    const char* closing;
  };
  const CutCase cases[] = {
      {"", ""},
      {"\x1b[?2026h\x1b[1;1H", "\x1b[?2026l"},
      {"\x1b[?2026h\x1b_Ga=T,m=1;AAAA", "\x1b\\\x1b[?2026l"},
      {"\x1b[?2026h\x1b_Ga=T;AAAA\x1b", "\\\x1b[?2026l"},
      {"\x1b[?2026h\x1b_Ga=T;AAAA\x1b\\\x1b[?2026l", ""},
      {"\x1bP0;1;0q#1!20~", "\x1b\\"},
      {"\x1b[38;2;1", "\x18"},
      {"\x1b", "\x18"},
      {"\x1b[?2026h\x1b[?2026", "\x18\x1b[?2026l"},
  };
  for (const CutCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
      hosts::terminal::OpenSequences open;
      const std::string_view written = c.written;
      for (std::size_t at = 0; at < written.size(); at += piece) open.Feed(written.substr(at, piece));
      EXPECT_EQ(open.Closing(), c.closing) << "after " << ::testing::PrintToString(std::string(c.written));
      std::string whole = std::string(c.written) + std::string(open.Closing());
      expect_matched_sequences(whole, ::testing::PrintToString(std::string(c.written)));
    }
  }
}

const HostCase kHostCases[] = {
    {"TextMode", Ending::kTextMode, Action::kNone, false, 0, "back in text mode"},
    {"RunError", Ending::kRunError, Action::kNone, false, 203, "Runtime error 203."},
    {"Abort", Ending::kAbort, Action::kNone, true, 0, ""},
    {"Exit", Ending::kExit, Action::kNone, false, 7, ""},
    // Ctrl+C is a key like any other: left Ctrl, then C.
    {"CtrlC", Ending::kUntilKey, Action::kTypeCtrlC, false, 0, "makes: 1D 2E;"},
    // A stop signal is Esc held down.
    {"SigTerm", Ending::kUntilKey, Action::kSignalTerm, false, 0, "makes: 01;"},
    {"Resize", Ending::kUntilKey, Action::kResizeThenTypeQ, false, 0, "makes: 10;"},
};

INSTANTIATE_TEST_SUITE_P(Endings, TerminalHostTest, ::testing::ValuesIn(kHostCases),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// F12 keeps the frame in the pictures folder and is the host's alone: the program
// sees the q after it and nothing of F12.
TEST(TerminalHostScreenshotTest, F12KeepsTheFrameAndNeverReachesTheKeyboard) {
  testing_support::TempDir pictures;
  ::setenv("XDG_PICTURES_DIR", pictures.path().c_str(), 1);
  const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kTypeF12ThenQ);
  ::unsetenv("XDG_PICTURES_DIR");
  ASSERT_TRUE(run.finished);
  EXPECT_NE(run.output.find("makes: 10;", run.output.rfind(kLeaveScreen)), std::string::npos) << run.output;
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(pictures.path())) {
    kept.push_back(entry.path().filename().string());
  }
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].rfind("zeltogram-frame-", 0), 0u) << kept[1];
  EXPECT_EQ(kept[0], kept[1].substr(0, kept[1].size() - 4) + "-1600x1200.png");
}

TEST(TerminalHostResizeTest, ANewSizeRedrawsInTheNewBox) {
  const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kResizeThenTypeQ);
  ASSERT_TRUE(run.finished);
  // The first frame clears and fills the 80 x 24 box (from column 9); after the
  // resize a second clear and the 120 x 40 box (from column 7).
  const std::size_t small_box = run.output.find("\x1b[1;9H");
  ASSERT_NE(small_box, std::string::npos);
  const std::size_t second_clear = run.output.find("\x1b[2J", small_box);
  ASSERT_NE(second_clear, std::string::npos);
  EXPECT_EQ(run.output.find("\x1b[1;7H"), run.output.find("\x1b[1;7H", second_clear));
  EXPECT_NE(run.output.find("\x1b[1;7H", second_clear), std::string::npos);
}

TEST(TerminalHostStopTest, AStopGivesTheTerminalBackAndTheResumeRetakesIt) {
  // The child leads its own session, so its process group is orphaned and the
  // kernel discards the stop itself; the terminal is given back and taken again
  // all the same, as around a real stop.
  const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kStopThenTypeQ);
  ASSERT_TRUE(run.finished);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::string& out = run.output;
  const std::size_t enter = out.find(kEnterScreen);
  const std::size_t leave = out.find(kLeaveScreen, enter);
  const std::size_t enter_again = out.find(kEnterScreen, leave);
  const std::size_t leave_again = out.find(kLeaveScreen, enter_again);
  ASSERT_NE(leave_again, std::string::npos);
  EXPECT_NE(out.find(kUpperHalf, enter_again), std::string::npos);
  EXPECT_NE(out.find("makes: 10;", leave_again), std::string::npos);
  EXPECT_TRUE(same_settings(run.before, run.after));
}

TEST(TerminalHostPaceTest, ATerminalThatDoesNotReadDoesNotSlowTheProgram) {
  // 140 frames at 70.086 Hz take 2.0 s. Nobody reads the terminal for the first
  // 3 s, so it fills up after a frame or two; the program must still finish its
  // frames on time, dropping the ones the terminal cannot take.
  const PtyRun run = run_in_pty(Ending::kTimed, Action::kReadLate);
  ASSERT_TRUE(run.finished);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::size_t at = run.output.rfind("; ms ");
  ASSERT_NE(at, std::string::npos);
  const int ms = std::atoi(run.output.c_str() + at + 5);
  EXPECT_GT(ms, 1900);
  EXPECT_LT(ms, 2600);
  EXPECT_TRUE(same_settings(run.before, run.after));
}

// A child on the slave side of a fresh pseudo-terminal that shows the picture
// until a key: its pid and the master side.
struct Child {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // kept open, so its settings can be read after the child
  termios before{};
};

Child start_child(bool ignore_hang_up) {
  Child child;
  int slave = -1;
  winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  if (::openpty(&child.master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return child;
  }
  ::tcgetattr(slave, &child.before);
  std::fflush(nullptr);
  child.pid = ::fork();
  if (child.pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    ::close(child.master);
    // As under nohup, or below a session leader that takes the hang-up itself.
    if (ignore_hang_up) ::signal(SIGHUP, SIG_IGN);
    ending = Ending::kUntilKey;
    ::_exit(hosts::terminal::RunTerminal({&program, "."}));
  }
  child.slave = slave;
  return child;
}

// Reads the master side until the picture is up, at most 10 s.
bool wait_for_picture(int master) {
  std::string output;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    pollfd input{.fd = master, .events = POLLIN, .revents = 0};
    if (::poll(&input, 1, 20) > 0 && (input.revents & POLLIN) != 0) {
      char bytes[65536];
      const ssize_t count = ::read(master, bytes, sizeof bytes);
      if (count > 0) output.append(bytes, static_cast<std::size_t>(count));
    }
    if (output.find(kUpperHalf) != std::string::npos) return true;
  }
  return false;
}

// Waits up to timeout for the child to end; false (and the child killed) if it
// did not.
bool ended_within(pid_t pid, std::chrono::milliseconds timeout, int& status) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    ::usleep(5000);
  }
  return false;
}

void kill_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(TerminalHostLossTest, ATerminalGoneWithoutAHangUpEndsTheProgram) {
  // The master closed, no SIGHUP: reads and writes on the terminal fail, which
  // the host takes as a stop. The program goes through its shutdown, whose
  // closing lines then fail to reach the terminal: a run-time error's exit code.
  Child child = start_child(true);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(wait_for_picture(child.master));
  ::close(child.master);
  int status = 0;
  const bool ended = ended_within(child.pid, std::chrono::seconds(5), status);
  if (!ended) kill_child(child.pid);
  ASSERT_TRUE(ended) << "the host ran on without its terminal";
  EXPECT_TRUE(WIFEXITED(status));
}

// The child's terminal settings now, and the descriptors closed.
termios settings_after(Child& child) {
  termios after{};
  ::tcgetattr(child.slave, &after);
  ::close(child.master);
  ::close(child.slave);
  return after;
}

TEST(TerminalHostLossTest, AStopIsSeenWhileTheTerminalTakesNothing) {
  // Nobody reads the terminal once the picture is up: its buffer fills within a
  // few frames. One SIGTERM still ends the program through its shutdown, whose
  // leave bytes and closing lines give up after a bound instead of waiting for
  // ever; the settings come back all the same.
  Child child = start_child(false);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(wait_for_picture(child.master));
  ::usleep(300000);
  ::kill(child.pid, SIGTERM);
  int status = 0;
  const bool ended = ended_within(child.pid, std::chrono::seconds(15), status);
  if (!ended) kill_child(child.pid);
  const termios after = settings_after(child);
  ASSERT_TRUE(ended) << "one signal did not end the program while the terminal took nothing";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(same_settings(child.before, after)) << "terminal settings differ after the run";
}

TEST(TerminalHostLossTest, ASecondSignalEndsTheProgramAtOnceAndGivesTheTerminalBack) {
  // The second signal lands while the first one's shutdown waits on the terminal
  // that takes nothing: the process ends by it at once, and its last words put the
  // settings back.
  Child child = start_child(false);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(wait_for_picture(child.master));
  ::usleep(300000);
  ::kill(child.pid, SIGTERM);
  ::usleep(400000);
  ::kill(child.pid, SIGTERM);
  int status = 0;
  const bool ended = ended_within(child.pid, std::chrono::seconds(5), status);
  if (!ended) kill_child(child.pid);
  const termios after = settings_after(child);
  ASSERT_TRUE(ended) << "a second signal did not end the program";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(same_settings(child.before, after)) << "the terminal was left raw";
}

TEST(TerminalHostPipeTest, AReaderThatQuitIsNoEnding) {
  // Standard error a pipe whose reader has gone: the warning about the picture
  // asked for fails to be written, and the intro runs and ends on its key as
  // usual instead of the process dying by SIGPIPE.
  PtyTerminal terminal;
  terminal.error_reader_gone = true;
  const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kTypeQ, terminal);
  ASSERT_TRUE(run.finished);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_NE(run.output.find("makes: 10;"), std::string::npos);
  EXPECT_TRUE(same_settings(run.before, run.after));
}

struct AnswerCase {
  const char* name;
  std::string answers;
};

// Ctrl+C while the host waits for the answers to its questions, before the picture
// is up: a 03 byte in the answers (the terminal's line discipline makes it SIGINT),
// as a key typed on a slow terminal. The intro ends through its shutdown with the
// terminal given back.
class TerminalHostQuestionsTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalHostQuestionsTest, CtrlCDuringTheQuestionsEndsTheIntroThroughItsShutdown) {
  PtyTerminal terminal;
  terminal.answers = GetParam().answers;
  const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kNone, terminal);
  ASSERT_TRUE(run.finished);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_NE(run.output.find("makes: 01;"), std::string::npos) << "the stop is Esc held down";
  EXPECT_TRUE(same_settings(run.before, run.after)) << "terminal settings differ after the run";
}

const AnswerCase kCtrlCCases[] = {
    {"BeforeTheAnswers", "\x03\x1b[?1;0;256S\x1b[?62;4c"},
    {"InsideAnAnswer", "\x1b[?1;0;25\x03" "6S\x1b[?62;4c"},
    {"InsteadOfTheAnswers", "\x03"},
};
INSTANTIATE_TEST_SUITE_P(Answers, TerminalHostQuestionsTest, ::testing::ValuesIn(kCtrlCCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Answers that ask for too much: huge cells for the sixel picture. The numbers are
// bounded before use, so the first frame comes soon, in a picture that fits, and a
// key ends the intro as usual.
class TerminalHostHugeAnswersTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalHostHugeAnswersTest, TheFirstFrameComesAndAKeyEndsTheIntro) {
  PtyTerminal terminal;
  terminal.answers = GetParam().answers;
  const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kTypeQ, terminal);
  ASSERT_TRUE(run.finished);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  ASSERT_GE(run.first_frame_ms, 0) << "no picture";
  // A bound on a stall, far above a frame's cost even on a loaded machine.
  EXPECT_LT(run.first_frame_ms, 10000);
  EXPECT_NE(run.output.find("makes: 10;"), std::string::npos);
  EXPECT_TRUE(same_settings(run.before, run.after));
}

const AnswerCase kHugeCases[] = {
    {"Cells99999", "\x1b[6;99999;99999t\x1b[?62;4c"},
    {"Cells5000", "\x1b[6;5000;5000t\x1b[?62;4c"},
    {"Registers", "\x1b[?1;0;99999999S\x1b[?62;4c"},
    {"OneRegister", "\x1b[?1;0;1S\x1b[?62;4c"},
    {"TinyLargestImage", "\x1b[?2;0;16;16S\x1b[?62;4c"},
    // Longer than the answers kept: read to its end all the same, never a key.
    {"LongVersion", "\x1bP>|" + std::string(5000, 'x') + "\x1b\\\x1b[?62;4c"},
};
INSTANTIATE_TEST_SUITE_P(Answers, TerminalHostHugeAnswersTest, ::testing::ValuesIn(kHugeCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// A terminal that answers nothing, neither the questions nor the status reports:
// after the wait, frames paced by the clock, and one line saying so. Its size as
// the kernel has it, or none at all (0 x 0: a pseudo-terminal nobody sized, where
// 80 x 24 is taken).
TEST(TerminalHostSilenceTest, ATerminalThatAnswersNothingGetsFrames) {
  for (const unsigned short columns : {80, 0}) {
    PtyTerminal terminal;
    terminal.answers = "";
    terminal.size.ws_col = columns;
    terminal.size.ws_row = columns == 0 ? 0 : 24;
    const std::string errors = ::testing::TempDir() + "/silent-terminal-errors";
    terminal.error_path = errors;
    const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kTypeQ, terminal);
    const std::string what = columns == 0 ? "0 x 0" : "80 x 24";
    ASSERT_TRUE(run.finished) << what;
    ASSERT_TRUE(WIFEXITED(run.status)) << what;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << what;
    ASSERT_GE(run.first_frame_ms, 0) << what << ": no picture";
    EXPECT_LT(run.first_frame_ms, 3000) << what;
    EXPECT_EQ(run.output.find(kStatusQuery), std::string::npos) << what << ": asked a terminal that does not answer";
    std::FILE* file = std::fopen(errors.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char text[512] = {};
    const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, size), "zeltogram: the terminal did not answer; frames are paced by the clock\n") << what;
    EXPECT_TRUE(same_settings(run.before, run.after)) << what;
  }
}

struct SizeCase {
  std::string name;
  unsigned short columns;
  unsigned short rows;
  hosts::terminal::PictureChoice choice;
};

// Every picture on the smallest terminals, and a storm of sizes through all of
// them: the host draws what fits or nothing, and ends as usual on a key.
class TerminalHostSizesTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TerminalHostSizesTest, AnySizeAndAResizeStormAreHarmless) {
  const SizeCase& c = GetParam();
  PtyTerminal terminal;
  terminal.size = {.ws_row = c.rows, .ws_col = c.columns, .ws_xpixel = 0, .ws_ypixel = 0};
  terminal.choice = c.choice;
  const PtyRun run = run_in_pty(Ending::kUntilKey, Action::kResizeStormThenTypeQ, terminal);
  ASSERT_TRUE(run.finished);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_NE(run.output.find("makes: 10;"), std::string::npos);
  EXPECT_TRUE(same_settings(run.before, run.after));
}

std::vector<SizeCase> size_cases() {
  using hosts::terminal::PictureChoice;
  const std::pair<const char*, PictureChoice> pictures[] = {
      {"Kitty", PictureChoice::kKitty},           {"Sixel", PictureChoice::kSixel},
      {"TrueColour", PictureChoice::kTrueColour}, {"Colour256", PictureChoice::kColour256},
      {"Colour16", PictureChoice::kColour16},     {"Ascii", PictureChoice::kAscii}};
  const std::pair<unsigned short, unsigned short> sizes[] = {{0, 0}, {1, 1}, {2, 2}, {1, 24}, {80, 1}};
  std::vector<SizeCase> cases;
  for (const auto& [name, choice] : pictures) {
    for (const auto& [columns, rows] : sizes) {
      cases.push_back({std::string(name) + "_" + std::to_string(columns) + "x" + std::to_string(rows), columns, rows,
                       choice});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, TerminalHostSizesTest, ::testing::ValuesIn(size_cases()),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

}  // namespace
