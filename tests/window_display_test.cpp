// The window host on a real X display: a private Xvfb, with and without a window
// manager. The executable's endings, the choice of host, full screen and keys.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
// Xlib's macros (Bool, None, Status) after the test framework's names.
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts/shared/console_font.h"
#include "hosts/shared/text_screen_picture.h"
#include "hosts/window/picture_geometry.h"
#include "hosts/window/window_host.h"
#include "hosts/window/window_test_seam.h"
#include "platform/frame_clock.h"
#include "platform/host.h"
#include "platform/interrupt_controller.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/text_console.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"
#include "key_bytes.h"
#include "test_dir.h"
#include "x_server.h"

namespace hosts::window {
namespace {

using namespace platform;
using testing_support::Geometry;
using testing_support::kScreenHeight;
using testing_support::kScreenWidth;
using testing_support::ScreenShot;
using testing_support::XServer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kZeltogram = fs::path(ZG_BINARY_DIR) / "bin" / "zeltogram";
const fs::path kDataDir = fs::path(ZG_SOURCE_DIR) / "data";
constexpr char kClosingLines[] =
    "This intro was released on 25th October of 1993.\nZELTOGRAM, your look at the future!\n";

#define SKIP_WITHOUT(server) \
  if ((server).Running()) {      \
  } else                         \
    GTEST_SKIP() << (server).Why()

std::string read_file(const fs::path& p) {
  std::string text;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// A process of the test's: argv run in cwd with the environment changed by env
// ("NAME=value" sets, "NAME" removes), its output and errors to files.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd,
        const fs::path& out, const fs::path& err) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& e : env) {
        const auto eq = e.find('=');
        if (eq == std::string::npos) {
          ::unsetenv(e.c_str());
        } else {
          ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
      }
      if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(out.c_str(), "w", stdout) ||
          !std::freopen(err.c_str(), "w", stderr) || ::chdir(cwd.c_str()) != 0) {
        ::_exit(126);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  // The exit code once it ends within the time, -1 if it does not, 128 + n if a
  // signal n ended it.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

// zeltogram played from the data folder on display alone, as a person starts it
// there: no other display or video driver named, args after the program's name,
// env as for Child on top; its output and errors to out and err in dir.
class Player : public Child {
 public:
  Player(const std::string& display, const fs::path& dir, const std::vector<std::string>& args = {},
         const std::vector<std::string>& env = {})
      : Child(with_program(args), with_display(display, env), kDataDir, dir / "out", dir / "err") {}

 private:
  static std::vector<std::string> with_program(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kZeltogram.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  static std::vector<std::string> with_display(const std::string& display, const std::vector<std::string>& env) {
    std::vector<std::string> all{"DISPLAY=" + display, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "ZELTOGRAM_PRESENT"};
    all.insert(all.end(), env.begin(), env.end());
    return all;
  }
};

int run(const std::vector<std::string>& argv, const std::string& display) {
  testing_support::TempDir dir;
  Child child(argv, {"DISPLAY=" + display}, dir.path(), dir.path() / "out", dir.path() / "err");
  return child.Wait();
}

// The X window of the window zeltogram opened, found as a user would.
unsigned long find_window(const std::string& display, std::chrono::seconds limit = std::chrono::seconds(20)) {
  testing_support::TempDir dir;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    Child search({"xdotool", "search", "--name", "^zeltogram$"}, {"DISPLAY=" + display}, dir.path(),
                 dir.path() / "out", dir.path() / "err");
    if (search.Wait() == 0) {
      const std::string out = read_file(dir.path() / "out");
      if (!out.empty()) return std::stoul(out);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Until window is shown on display (mapped and viewable), or 20 s have passed:
// under load the window found may still be on its way, its way of drawing being
// chosen.
void wait_until_shown(::Display* x, unsigned long window) {
  XErrorHandler previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  XWindowAttributes attributes{};
  while (Clock::now() < deadline &&
         (XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XSync(x, False);
  XSetErrorHandler(previous);
}

void wait_until_shown(const std::string& display, unsigned long window) {
  ::Display* x = XOpenDisplay(display.c_str());
  ASSERT_NE(x, nullptr);
  wait_until_shown(x, window);
  XCloseDisplay(x);
}

// A stop that the host's watchdog has to free from a wait on a stopped server
// ends within a tenth of a second on an idle machine; the limit leaves room for a
// loaded one, where a run that waits for the server never ends at all.
constexpr std::chrono::seconds kStoppedServerLimit{10};

// How the executable's run is ended from outside.
enum class Ending { kWindowClosed, kClientKilled, kServerKilled, kTerminated, kInterrupted, kTerminatedServerStopped };

struct EndingCase {
  Ending ending;
  bool window_manager;
  const char* name;
  const char* error_line;  // what standard error says, "" for nothing
  const char* present = "";  // ZELTOGRAM_PRESENT, "" for the host's own choice
};

constexpr char kNoAnswer[] = "zeltogram: the display did not answer; ending without it\n";

const EndingCase kEndingCases[] = {
    {Ending::kWindowClosed, false, "WindowDestroyedByAnotherClient", ""},
    {Ending::kWindowClosed, true, "WindowDestroyedByAnotherClientUnderAWindowManager", ""},
    {Ending::kClientKilled, false, "ConnectionKilledByAnotherClient",
     "zeltogram: the display's connection was lost; ending\n"},
    {Ending::kClientKilled, true, "ConnectionKilledUnderAWindowManager",
     "zeltogram: the display's connection was lost; ending\n"},
    {Ending::kServerKilled, false, "ServerGone", "zeltogram: the display's connection was lost; ending\n"},
    {Ending::kServerKilled, true, "ServerGoneUnderAWindowManager",
     "zeltogram: the display's connection was lost; ending\n"},
    {Ending::kTerminated, false, "Sigterm", ""},
    {Ending::kInterrupted, true, "SigintUnderAWindowManager", ""},
    // The server stopped: the host is stuck in a present that waits for it.
    {Ending::kTerminatedServerStopped, false, "SigtermWithTheServerStopped", kNoAnswer},
    {Ending::kTerminatedServerStopped, false, "SigtermWithTheServerStoppedDrawnByTheRenderer", kNoAnswer, "renderer"},
};

std::ostream& operator<<(std::ostream& out, const EndingCase& c) { return out << c.name; }

class WindowEnding : public ::testing::TestWithParam<EndingCase> {};

// Every ending runs the intro's own shutdown: the closing lines and exit 0, and
// no report from Xlib.
TEST_P(WindowEnding, RunsTheShutdownAndExitsZero) {
  const EndingCase& c = GetParam();
  XServer server(c.window_manager);
  SKIP_WITHOUT(server);
  testing_support::TempDir dir;
  std::vector<std::string> env;
  if (*c.present != '\0') env.push_back(std::string("ZELTOGRAM_PRESENT=") + c.present);
  Player zeltogram(server.Display(), dir.path(), {}, env);
  const unsigned long window = find_window(server.Display());
  ASSERT_NE(window, 0u) << read_file(dir.path() / "err");
  wait_until_shown(server.Display(), window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // playing
  const std::string id = std::to_string(window);
  // A signal must be enough however the display behaves.
  std::chrono::milliseconds limit = std::chrono::seconds(20);
  switch (c.ending) {
    case Ending::kWindowClosed:
      ASSERT_EQ(run({"xdotool", "windowclose", id}, server.Display()), 0);
      break;
    case Ending::kClientKilled:
      ASSERT_EQ(run({"xdotool", "windowkill", id}, server.Display()), 0);
      break;
    case Ending::kServerKilled:
      server.Kill();
      break;
    case Ending::kTerminated:
      ::kill(zeltogram.Pid(), SIGTERM);
      break;
    case Ending::kInterrupted:
      ::kill(zeltogram.Pid(), SIGINT);
      break;
    case Ending::kTerminatedServerStopped:
      server.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the host now waits in a present
      ::kill(zeltogram.Pid(), SIGTERM);
      limit = kStoppedServerLimit;
      break;
  }
  EXPECT_EQ(zeltogram.Wait(limit), 0);
  server.Continue();
  EXPECT_EQ(read_file(dir.path() / "out"), kClosingLines);
  EXPECT_EQ(read_file(dir.path() / "err"), c.error_line);
}

INSTANTIATE_TEST_SUITE_P(Endings, WindowEnding, ::testing::ValuesIn(kEndingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether process pid has a socket open.
bool has_a_socket(pid_t pid) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (fs::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0) return true;
  }
  return false;
}

// The server stops answering before the window exists: before zeltogram starts
// (SDL's connection waits for the server's greeting), at the first request after
// the greeting (SDL's video starting), or at the first window's creation. One
// SIGTERM still ends the run: the watchdog cuts SDL's connections, and the intro,
// its start asked, ends with the closing lines, exit 0 and one line.
TEST(WindowStartEnding, ASignalWhileTheServerDoesNotAnswerEndsTheRun) {
  constexpr int kAnyRequest = -1;
  constexpr int kCreateWindow = 1;
  const struct {
    const char* name;
    std::optional<int> stopped_at;  // the request the server stops at; none: before the start
    const char* extension = nullptr;  // or the first request of this extension
    const char* present = "";  // ZELTOGRAM_PRESENT
  } cases[] = {
      {"before the start", std::nullopt},
      {"at the first request", kAnyRequest},
      {"at the window's creation", kCreateWindow},
      {"at OpenGL's set-up", 0, "GLX", "renderer"},
  };
  for (const auto& c : cases) {
    XServer server;
    SKIP_WITHOUT(server);
    std::atomic<bool> stopped{false};
    std::unique_ptr<testing_support::RefusingDisplay> front;
    std::string display = server.Display();
    int opcode_stopped_at = c.stopped_at.value_or(0);
    if (c.extension != nullptr) {
      ::Display* x = XOpenDisplay(server.Display().c_str());
      ASSERT_NE(x, nullptr);
      int event = 0;
      int error = 0;
      const bool offered = XQueryExtension(x, c.extension, &opcode_stopped_at, &event, &error) == True;
      XCloseDisplay(x);
      if (!offered) {
        std::cout << c.name << ": not checked, this Xvfb has no " << c.extension << std::endl;
        continue;
      }
    }
    if (c.stopped_at) {
      front = std::make_unique<testing_support::RefusingDisplay>(server.Display(), 0, [&](int opcode) {
        if (stopped || (opcode_stopped_at != kAnyRequest && opcode != opcode_stopped_at)) return;
        server.Stop();
        stopped = true;
      });
      ASSERT_FALSE(front->Display().empty());
      display = front->Display();
    } else {
      server.Stop();
      stopped = true;
    }
    testing_support::TempDir dir;
    // What SDL held is given up with it when the display does not answer, left to
    // the process's end: no leak for the sanitized build's leak checker to report.
    std::vector<std::string> env{"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    if (*c.present != '\0') env.push_back(std::string("ZELTOGRAM_PRESENT=") + c.present);
    Player zeltogram(display, dir.path(), {}, env);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Stopped before the start: once zeltogram has a socket (its connection to
    // the display, made after its signal handlers), it is waiting for the server.
    while (!(stopped && (c.stopped_at || has_a_socket(zeltogram.Pid()))) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stopped && (c.stopped_at || has_a_socket(zeltogram.Pid())))
        << c.name << ": " << read_file(dir.path() / "err");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // zeltogram now waits for the server
    const auto signalled = Clock::now();
    ::kill(zeltogram.Pid(), SIGTERM);
    EXPECT_EQ(zeltogram.Wait(kStoppedServerLimit), 0) << c.name;
    std::cout << c.name << ": ended " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count()
              << " ms after SIGTERM" << std::endl;
    server.Continue();
    EXPECT_EQ(read_file(dir.path() / "out"), kClosingLines) << c.name;
    EXPECT_EQ(read_file(dir.path() / "err"), kNoAnswer) << c.name;
  }
}

// The process that parent started as name, 0 when there is none.
pid_t child_named(pid_t parent, const std::string& name) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string stat = read_file(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    if (stat.substr(open + 1, close - open - 1) != name) continue;
    if (std::atoi(stat.c_str() + close + 4) == parent) return static_cast<pid_t>(std::atoi(stat.c_str()));
  }
  return 0;
}

// A Wayland compositor stopped before zeltogram starts on it: SDL's Wayland driver
// does not survive a cut connection, so the host asks the compositor itself first;
// one SIGTERM ends the run as on X. cage runs headless as an ordinary user.
TEST(WindowStartEnding, ASignalWhileTheCompositorDoesNotAnswerEndsTheRun) {
  if (::geteuid() != 0 || std::system("command -v cage >/dev/null && command -v runuser >/dev/null") != 0) {
    GTEST_SKIP() << "needs cage and runuser, as root";
  }
  testing_support::TempDir runtime;
  fs::permissions(runtime.path(), fs::perms::all);
  const std::string folder = runtime.path().string();
  Child compositor({"runuser", "-u", "nobody", "--", "env", "-i", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + folder,
                    "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "HOME=" + folder,
                    "cage", "--", "sleep", "60"},
                   {}, runtime.path(), "/dev/null", runtime.path() / "cage.log");
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  pid_t cage = 0;
  while ((cage == 0 || !fs::exists(runtime.path() / "wayland-0")) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cage = child_named(compositor.Pid(), "cage");
  }
  if (cage == 0 || !fs::exists(runtime.path() / "wayland-0")) {
    GTEST_SKIP() << "cage did not start: " << read_file(runtime.path() / "cage.log");
  }
  ::kill(cage, SIGSTOP);
  testing_support::TempDir dir;
  Child zeltogram({kZeltogram.string()},
                  {"DISPLAY", "SDL_VIDEODRIVER", "ZELTOGRAM_PRESENT", "WAYLAND_DISPLAY=wayland-0",
                   "XDG_RUNTIME_DIR=" + folder},
                  kDataDir, dir.path() / "out", dir.path() / "err");
  while (!has_a_socket(zeltogram.Pid()) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // zeltogram now waits for the compositor
  const auto signalled = Clock::now();
  ::kill(zeltogram.Pid(), SIGTERM);
  EXPECT_EQ(zeltogram.Wait(kStoppedServerLimit), 0);
  std::cout << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count()
            << " ms after SIGTERM" << std::endl;
  // runuser stops itself when its child stops: both go on, then end, with cage's
  // client.
  ::kill(cage, SIGCONT);
  ::kill(compositor.Pid(), SIGCONT);
  pid_t client = 0;
  for (int tries = 0; client == 0 && tries < 250; ++tries) {
    client = child_named(cage, "sleep");
    if (client == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (client != 0) ::kill(client, SIGTERM);
  ::kill(cage, SIGTERM);
  EXPECT_NE(compositor.Wait(), -1);
  EXPECT_EQ(read_file(dir.path() / "out"), kClosingLines);
  EXPECT_EQ(read_file(dir.path() / "err"), kNoAnswer);
}

// A key the user holds down and lets go of, through the X server's test extension,
// to the window that has the focus.
// Focus goes only to a window that is shown: under load the window may still be
// on its way, and focusing it then is an X error, which would end the test.
void tap_key(const std::string& display, unsigned long window, KeySym key, std::chrono::milliseconds held) {
  ::Display* x = XOpenDisplay(display.c_str());
  ASSERT_NE(x, nullptr);
  wait_until_shown(x, window);
  XErrorHandler previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
  XSetErrorHandler(previous);
  const KeyCode code = XKeysymToKeycode(x, key);
  XTestFakeKeyEvent(x, code, True, 0);
  XSync(x, False);
  std::this_thread::sleep_for(held);
  XTestFakeKeyEvent(x, code, False, 0);
  XSync(x, False);
  XCloseDisplay(x);
}

// After a key has ended the intro, the window shows the 80 x 25 text screen as the
// monitor did: the closing lines lit in their cells where the program wrote them
// (rows 1 and 2), blanks dark, the cursor under the start of row 3; the next key
// ends the program with exit 0, the lines on standard output as well.
TEST(Zeltogram, AfterTheIntroTheWindowShowsTheTextScreenUntilTheNextKey) {
  XServer server;
  SKIP_WITHOUT(server);
  testing_support::TempDir dir;
  Player zeltogram(server.Display(), dir.path());
  const unsigned long window = find_window(server.Display());
  ASSERT_NE(window, 0u) << read_file(dir.path() / "err");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // playing
  tap_key(server.Display(), window, XK_q, std::chrono::milliseconds(600));

  const Geometry placed = testing_support::WindowGeometry(server.Display(), window);
  const Rect picture = Letterbox(placed.w, placed.h);
  const std::string lines[] = {"This intro was released on 25th October of 1993.",
                               "ZELTOGRAM, your look at the future!"};
  // The lit pixels inside cell (row, column), a pixel in from its edges.
  const auto lit_in_cell = [&](const ScreenShot& shot, int row, int column, int first_line = 0, int last_line = 15) {
    const int left = placed.x + picture.x + column * 9 * picture.w / 720 + 1;
    const int right = placed.x + picture.x + (column + 1) * 9 * picture.w / 720 - 1;
    const int top = placed.y + picture.y + (row * 16 + first_line) * picture.h / 400 + 1;
    const int bottom = placed.y + picture.y + (row * 16 + last_line + 1) * picture.h / 400 - 1;
    int lit = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) lit += shot.At(x, y) != 0 ? 1 : 0;
    }
    return lit;
  };
  const auto text_shown = [&](const ScreenShot& shot) {
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 80; ++column) {
        const bool letter = column < static_cast<int>(lines[row].size()) && lines[row][column] != ' ';
        if ((lit_in_cell(shot, row, column) > 0) != letter) return false;
      }
    }
    for (int row = 3; row < 25; ++row) {
      for (int column = 0; column < 80; column += 7) {
        if (lit_in_cell(shot, row, column) > 0) return false;
      }
    }
    return true;
  };
  bool shown = false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!shown && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ScreenShot shot(server.Display());
    shown = shot.Taken() && text_shown(shot);
    if (shown) {
      // Light grey, and the underline cursor in row 3's first cell, its lines 13 and 14.
      EXPECT_GT(lit_in_cell(shot, 2, 0, 13, 14), 0);
      EXPECT_EQ(lit_in_cell(shot, 2, 0, 0, 11), 0);
      EXPECT_EQ(lit_in_cell(shot, 2, 1, 13, 14), 0);
      const int x = placed.x + picture.x + picture.w / 2;
      std::uint32_t brightest = 0;
      for (int y = placed.y + picture.y; y < placed.y + picture.y + picture.h / 25; ++y) {
        for (int dx = -20; dx < 20; ++dx) brightest = std::max(brightest, shot.At(x + dx, y));
      }
      EXPECT_EQ(brightest, 0xAAAAAAu);
    }
  }
  ASSERT_TRUE(shown) << "no text screen with the closing lines in the window";
  EXPECT_EQ(zeltogram.Wait(std::chrono::milliseconds(500)), -1) << "ended before a second key";
  tap_key(server.Display(), window, XK_space, std::chrono::milliseconds(50));
  EXPECT_EQ(zeltogram.Wait(), 0);
  EXPECT_EQ(read_file(dir.path() / "out"), kClosingLines);
  EXPECT_EQ(read_file(dir.path() / "err"), "");
}

// F12 on the text screen keeps the text screen's own picture in the pictures
// folder, the pair a frame gets: its 720 x 400 dots (the closing lines' cells lit
// where their letters are, the rest dark) and the same spread over 1600 x 1200,
// also in the CRT look, switched on the text screen by the look key; the text
// screen stays until the next key.
TEST(Zeltogram, F12OnTheTextScreenKeepsItsPicture) {
  XServer server;
  SKIP_WITHOUT(server);
  testing_support::TempDir dir;
  const fs::path pictures = dir.path() / "pictures";
  fs::create_directories(pictures);
  Player zeltogram(server.Display(), dir.path(), {}, {"XDG_PICTURES_DIR=" + pictures.string()});
  const unsigned long window = find_window(server.Display());
  ASSERT_NE(window, 0u) << read_file(dir.path() / "err");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tap_key(server.Display(), window, XK_q, std::chrono::milliseconds(600));
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (read_file(dir.path() / "out") != kClosingLines && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(read_file(dir.path() / "out"), kClosingLines);
  tap_key(server.Display(), window, XK_grave, std::chrono::milliseconds(50));
  tap_key(server.Display(), window, XK_F12, std::chrono::milliseconds(50));
  fs::path raw;
  fs::path blocks;
  deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && (raw.empty() || blocks.empty())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& entry : fs::directory_iterator(pictures)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("zeltogram-frame-", 0) != 0) continue;
      (name.find("-1600x1200.png") != std::string::npos ? blocks : raw) = entry.path();
    }
  }
  ASSERT_FALSE(raw.empty());
  ASSERT_FALSE(blocks.empty());
  const std::string err = read_file(dir.path() / "err");
  EXPECT_NE(err.find(" kept in " + raw.string() + " and " + blocks.string() + "\n"), std::string::npos) << err;
  // The pictures as greys, through ffmpeg.
  const auto greys = [&](const fs::path& png) {
    const fs::path out = dir.path() / (png.filename().string() + ".grey");
    Child decode({"ffmpeg", "-loglevel", "error", "-y", "-i", png.string(), "-f", "rawvideo", "-pix_fmt", "gray",
                  out.string()},
                 {}, dir.path(), dir.path() / "ffmpeg-out", dir.path() / "ffmpeg-err");
    EXPECT_EQ(decode.Wait(), 0) << read_file(dir.path() / "ffmpeg-err");
    return read_file(out);
  };
  const std::string dots = greys(raw);
  ASSERT_EQ(dots.size(), 720u * 400u);
  EXPECT_EQ(greys(blocks).size(), 1600u * 1200u);
  const std::string lines[] = {"This intro was released on 25th October of 1993.",
                               "ZELTOGRAM, your look at the future!"};
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      int lit = 0;
      for (int y = row * 16; y < row * 16 + 12; ++y) {
        for (int x = column * 9; x < column * 9 + 9; ++x) lit += dots[y * 720 + x] != 0 ? 1 : 0;
      }
      const bool letter = row < 2 && column < static_cast<int>(lines[row].size()) && lines[row][column] != ' ';
      EXPECT_EQ(lit > 0, letter) << "cell " << row << ", " << column;
    }
  }
  int brightest = 0;
  for (const char dot : dots) brightest = std::max(brightest, static_cast<int>(static_cast<unsigned char>(dot)));
  EXPECT_EQ(brightest, 0xAA);  // light grey
  EXPECT_EQ(zeltogram.Wait(std::chrono::milliseconds(300)), -1) << "F12 ended the text screen";
  tap_key(server.Display(), window, XK_space, std::chrono::milliseconds(50));
  EXPECT_EQ(zeltogram.Wait(), 0);
}

// The other ways the text screen ends: a click in the window, the window destroyed
// by another client, the display gone; each with exit 0 and no word on standard
// error. A signal with the server stopped ends it as well, at once, with a word.
TEST(Zeltogram, TheTextScreenEndsOnAClickTheWindowClosedOrTheDisplayGone) {
  enum class End { kClick, kWindowClosed, kServerKilled, kSigtermServerStopped };
  for (const End end : {End::kClick, End::kWindowClosed, End::kServerKilled, End::kSigtermServerStopped}) {
    XServer server;
    SKIP_WITHOUT(server);
    testing_support::TempDir dir;
    Player zeltogram(server.Display(), dir.path());
    const unsigned long window = find_window(server.Display());
    ASSERT_NE(window, 0u) << read_file(dir.path() / "err");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tap_key(server.Display(), window, XK_q, std::chrono::milliseconds(600));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (read_file(dir.path() / "out") != kClosingLines && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(read_file(dir.path() / "out"), kClosingLines);
    EXPECT_EQ(zeltogram.Wait(std::chrono::milliseconds(300)), -1) << "ended before the text screen's end";
    if (end == End::kClick) {
      ::Display* x = XOpenDisplay(server.Display().c_str());
      ASSERT_NE(x, nullptr);
      const Geometry placed = testing_support::WindowGeometry(server.Display(), window);
      XTestFakeMotionEvent(x, -1, placed.x + placed.w / 2, placed.y + placed.h / 2, 0);
      XTestFakeButtonEvent(x, 1, True, 0);
      XTestFakeButtonEvent(x, 1, False, 0);
      XSync(x, False);
      XCloseDisplay(x);
    } else if (end == End::kWindowClosed) {
      ASSERT_EQ(run({"xdotool", "windowclose", std::to_string(window)}, server.Display()), 0);
    } else if (end == End::kServerKilled) {
      server.Kill();
    } else {
      server.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(zeltogram.Pid(), SIGTERM);
    }
    const bool stopped = end == End::kSigtermServerStopped;
    EXPECT_EQ(zeltogram.Wait(stopped ? std::chrono::milliseconds(kStoppedServerLimit) : std::chrono::seconds(20)), 0)
        << static_cast<int>(end);
    server.Continue();
    EXPECT_EQ(read_file(dir.path() / "err"), stopped ? kNoAnswer : "") << static_cast<int>(end);
  }
}

// zeltogram on a driver that shows nothing, or on a display it cannot reach: the
// terminal host's turn (none here, standard input is not a terminal), and one line
// that says why the window was not used.
TEST(Zeltogram, SaysWhyItDoesNotPlayInAWindow) {
  // No server here climbs that far from display 0 (a freed number would soon be
  // taken by a test running beside this one).
  const std::string gone_display = ":65534";
  const struct {
    std::vector<std::string> env;
    std::string first_line;
  } cases[] = {
      {{"SDL_VIDEODRIVER=offscreen"},
       "zeltogram: not playing in a window: SDL's video driver \"offscreen\" shows nothing\n"},
      {{"SDL_VIDEODRIVER=dummy"}, "zeltogram: not playing in a window: SDL's video driver \"dummy\" shows nothing\n"},
      {{"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY=" + gone_display},
       "zeltogram: not playing in a window: SDL's video did not start on DISPLAY=" + gone_display},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    Child zeltogram({kZeltogram.string()}, c.env, kDataDir, dir.path() / "out", dir.path() / "err");
    EXPECT_EQ(zeltogram.Wait(), 69) << c.first_line;
    const std::string err = read_file(dir.path() / "err");
    EXPECT_EQ(err.rfind(c.first_line, 0), 0u) << err;
    EXPECT_NE(err.find("\nzeltogram: needs a display"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir.path() / "out"), "");
  }
}

// A display that refuses the first connections, as an X server does while it
// resets after its last client left: zeltogram tries again for a second and plays
// in the window; a display that refuses every connection for longer is given up,
// with a reason line that says how it was tried.
TEST(Zeltogram, TriesAgainADisplayThatRefusesWhileItResets) {
  XServer server;
  SKIP_WITHOUT(server);
  {
    testing_support::RefusingDisplay refusing(server.Display(), 3);
    ASSERT_FALSE(refusing.Display().empty());
    testing_support::TempDir dir;
    Player zeltogram(refusing.Display(), dir.path());
    ASSERT_NE(find_window(server.Display()), 0u) << read_file(dir.path() / "err");
    ::kill(zeltogram.Pid(), SIGTERM);
    EXPECT_EQ(zeltogram.Wait(), 0);
    EXPECT_EQ(read_file(dir.path() / "out"), kClosingLines);
    EXPECT_EQ(read_file(dir.path() / "err"), "");
    EXPECT_EQ(refusing.Refusals(), 3);
  }
  testing_support::RefusingDisplay refusing(server.Display(), 1000000);
  ASSERT_FALSE(refusing.Display().empty());
  testing_support::TempDir dir;
  const auto start = Clock::now();
  Player zeltogram(refusing.Display(), dir.path());
  EXPECT_EQ(zeltogram.Wait(), 69);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  const std::string err = read_file(dir.path() / "err");
  const std::string said = "zeltogram: not playing in a window: SDL's video did not start on DISPLAY=" +
                           refusing.Display() + " (x11 not available; tried ";
  EXPECT_EQ(err.rfind(said, 0), 0u) << err;
  EXPECT_NE(err.find(" times in 1.0 s)\n"), std::string::npos) << err;
  EXPECT_GT(refusing.Refusals(), 5);
}

// The window's options reach the window from zeltogram's command line.
TEST(Zeltogram, OpensTheWindowAsItsOptionsAsk) {
  XServer server;
  SKIP_WITHOUT(server);
  const struct {
    std::vector<std::string> args;
    Geometry expected;
    const char* error_line = "";
  } cases[] = {
      {{"--size", "400x300"}, {0, 0, 400, 300}},
      {{"--fullscreen", "--scale", "whole", "--pace", "exact"}, {0, 0, kScreenWidth, kScreenHeight}},
      // Larger than the screen: the largest that fits, and a word.
      {{"--size", "16384x16384"},
       {0, 0, kScreenWidth, kScreenHeight},
       "zeltogram: a 16384x16384 window does not fit on the screen; opening it at 1280x1024\n"},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    Player zeltogram(server.Display(), dir.path(), c.args);
    const unsigned long window = find_window(server.Display());
    ASSERT_NE(window, 0u) << read_file(dir.path() / "err");
    const Geometry g = testing_support::WindowGeometry(server.Display(), window);
    EXPECT_EQ((Size{g.w, g.h}), (Size{c.expected.w, c.expected.h})) << c.args[0];
    if (c.expected.w == kScreenWidth) {
      EXPECT_EQ(g, c.expected);
    }
    ::kill(zeltogram.Pid(), SIGTERM);
    EXPECT_EQ(zeltogram.Wait(), 0);
    EXPECT_EQ(read_file(dir.path() / "err"), c.error_line);
  }
}

// Where no session bus is named and none stands in XDG_RUNTIME_DIR, the window
// host runs no other program: libdbus, which SDL asks for the bus, would run
// dbus-launch from every folder of the PATH. A dbus-launch first in the PATH
// records being run.
TEST(Zeltogram, RunsNoDbusLaunchWithoutASessionBus) {
  XServer server;
  SKIP_WITHOUT(server);
  testing_support::TempDir dir;
  const fs::path stubs = dir.path() / "bin";
  fs::create_directories(stubs);
  const fs::path ran = dir.path() / "dbus-launch-ran";
  {
    FILE* stub = std::fopen((stubs / "dbus-launch").c_str(), "w");
    ASSERT_NE(stub, nullptr);
    std::fprintf(stub, "#!/bin/sh\necho \"$@\" >> '%s'\nexit 1\n", ran.c_str());
    std::fclose(stub);
    fs::permissions(stubs / "dbus-launch", fs::perms::owner_all);
  }
  const fs::path runtime = dir.path() / "runtime";
  fs::create_directories(runtime);
  const char* path = std::getenv("PATH");
  Player zeltogram(server.Display(), dir.path(), {},
                   {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + runtime.string(),
                    "PATH=" + stubs.string() + ":" + (path ? path : "/usr/bin")});
  ASSERT_NE(find_window(server.Display()), 0u) << read_file(dir.path() / "err");
  ::kill(zeltogram.Pid(), SIGTERM);
  EXPECT_EQ(zeltogram.Wait(), 0);
  EXPECT_EQ(read_file(dir.path() / "out"), kClosingLines);
  EXPECT_FALSE(fs::exists(ran)) << read_file(ran);
}

using Bytes = std::vector<std::uint8_t>;

using testing_support::g_delivered;
using testing_support::RecordKeyBytes;

// The one window the host has open.
SDL_Window* open_window() {
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  }
  return nullptr;
}

unsigned long x_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return 0;
  return info.info.x11.window;
}

// White on colour 1 over the whole frame.
void white_frame() {
  const std::uint8_t dac[] = {0, 0, 0, 63, 63, 63};
  SetDacRegisters(0, 2, dac);
  std::uint8_t* frame = FrameBuffer();
  for (int i = 0; i < 64000; ++i) frame[i] = 1;
}

// The window host on the private display, driven frame point by frame point.
class OnDisplay : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    server_ = std::make_unique<XServer>(GetParam());
    SKIP_WITHOUT(*server_);
    ::setenv("DISPLAY", server_->Display().c_str(), 1);
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("WAYLAND_DISPLAY");
    std::string no_window;
    host_ = StartOnDisplay(no_window);
    ASSERT_NE(host_, nullptr) << no_window;
    SetHost(host_.get());
    PowerOn();
    RecordKeyBytes();
  }
  void TearDown() override {
    SetHost(nullptr);
    host_.reset();
  }

  // Frame points until the X server has the window at want, or 10 s.
  Geometry settle(unsigned long window, const Geometry& want) {
    Geometry now;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    do {
      FrameDrawn();
      now = testing_support::WindowGeometry(server_->Display(), window);
    } while (!(now == want) && Clock::now() < deadline);
    for (int i = 0; i < 5; ++i) FrameDrawn();  // the window's new size drawn
    return now;
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<WindowHost> host_;
};

// Xvfb renders OpenGL only in software: the processor draws into the window's
// surface, the picture at 4:3 filling the 4:3 window, and a frame that did not
// change is not presented again.
TEST_P(OnDisplay, DrawsOnTheWindowSurfaceAndPresentsOnlyWhatChanged) {
  EXPECT_EQ(host_->VideoDriver(), "x11");
  white_frame();
  SetVideoMode(kGraphicsMode);
  ASSERT_TRUE(WindowHostSeam::WindowOpen(*host_));
  EXPECT_EQ(WindowHostSeam::CurrentPresentation(*host_), WindowHost::Presentation::kSurface);
  white_frame();  // the mode change cleared the screen
  FramesBegin();
  const unsigned long window = x_window(open_window());
  const Geometry placed = testing_support::WindowGeometry(server_->Display(), window);
  EXPECT_EQ(placed.w * 3, placed.h * 4) << placed.w << "x" << placed.h;
  for (int i = 0; i < 3; ++i) FrameDrawn();
  const int presents = WindowHostSeam::Presents(*host_);
  for (int i = 0; i < 3; ++i) FrameDrawn();
  EXPECT_EQ(WindowHostSeam::Presents(*host_), presents);
  FrameBuffer()[100 * 320 + 7] = 0;
  FrameDrawn();
  EXPECT_EQ(WindowHostSeam::Presents(*host_), presents + 1);

  const ScreenShot shot(server_->Display());
  ASSERT_TRUE(shot.Taken());
  const Geometry lit = shot.Lit();
  // Under a window manager its frame is lit too; the picture is the window.
  if (!GetParam()) {
    EXPECT_EQ(lit, placed);
  }
  EXPECT_EQ(shot.At(placed.x, placed.y), 0xFFFFFFu);
  EXPECT_EQ(shot.At(placed.x + placed.w - 1, placed.y + placed.h - 1), 0xFFFFFFu);
  EXPECT_EQ(shot.At(placed.x + 7 * placed.w / 320 + 1, placed.y + placed.h / 2 + 1), 0u);  // the pixel set to 0
}

// OpenGL's libraries stay loaded to the end of the process, as they would without
// SDL's unloading them, so that the leak checker can name the library of what they
// keep (tests/lsan.supp).
void keep_opengl_loaded() {
  void* gl = ::dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
  Dl_info info{};
  if (gl == nullptr || ::dladdr(::dlsym(gl, "glGetString"), &info) == 0) return;
  const fs::path lib_dir = fs::path(info.dli_fname).parent_path();
  for (const fs::path& lib : {lib_dir / "libGLX_mesa.so.0", lib_dir / "dri" / "swrast_dri.so"}) {
    ::dlopen(lib.c_str(), RTLD_NOW | RTLD_NODELETE);
  }
}

// The renderer, asked for, draws the same: under Xvfb through OpenGL's software
// rasteriser, which is why it is not chosen there by itself.
TEST_P(OnDisplay, TheRendererWhenAskedForDrawsTheSamePicture) {
  keep_opengl_loaded();
  ::setenv("ZELTOGRAM_PRESENT", "renderer", 1);
  white_frame();
  SetVideoMode(kGraphicsMode);
  ::unsetenv("ZELTOGRAM_PRESENT");
  ASSERT_TRUE(WindowHostSeam::WindowOpen(*host_));
  EXPECT_EQ(WindowHostSeam::CurrentPresentation(*host_), WindowHost::Presentation::kRenderer);
  white_frame();
  FramesBegin();
  for (int i = 0; i < 3; ++i) FrameDrawn();
  const Geometry placed = testing_support::WindowGeometry(server_->Display(), x_window(open_window()));
  const ScreenShot shot(server_->Display());
  ASSERT_TRUE(shot.Taken());
  if (!GetParam()) {
    EXPECT_EQ(shot.Lit(), placed);
  }
  EXPECT_EQ(shot.At(placed.x + placed.w / 2, placed.y + placed.h / 2), 0xFFFFFFu);
}

// The CRT look on the display, with either way of drawing: down the middle of a
// white frame every screen row is white scaled to its row's level of the beam's
// profile, full at most (the renderer's blending may round a step off); in a window too low for
// the beam the look draws sharp and says so once on standard error.
TEST_P(OnDisplay, TheCrtLookScalesEachScreenRowToItsBeamLevel) {
  for (const char* presentation : {"surface", "renderer"}) {
    if (std::string_view(presentation) == "renderer") keep_opengl_loaded();
    ::setenv("ZELTOGRAM_PRESENT", presentation, 1);
    host_->UseLook(Look::kCrt);
    white_frame();
    SetVideoMode(kGraphicsMode);
    ::unsetenv("ZELTOGRAM_PRESENT");
    white_frame();
    FramesBegin();
    const unsigned long window = x_window(open_window());
    ASSERT_NE(window, 0u);
    for (int i = 0; i < 10; ++i) FrameDrawn();
    const Geometry placed = testing_support::WindowGeometry(server_->Display(), window);
    const Rect picture = Letterbox(placed.w, placed.h);
    ASSERT_TRUE(BeamShows(picture.h, 200)) << placed.w << "x" << placed.h;
    const ScreenShot shot(server_->Display());
    ASSERT_TRUE(shot.Taken());
    const std::vector<BeamRow> rows = BeamRows(picture.h, 200);
    const int tolerance = std::string_view(presentation) == "surface" ? 0 : 2;
    const auto grey_at = [&](int j) {
      return static_cast<int>(shot.At(placed.x + picture.x + picture.w / 2, placed.y + picture.y + j) & 0xFF);
    };
    for (int j = 0; j < picture.h; ++j) {
      const int want = static_cast<int>(DimColour(0xFFFFFFu, rows[j].level) & 0xFF);
      ASSERT_NEAR(grey_at(j), want, tolerance) << presentation << ", row " << j;
    }
    // A line of three rows shows its beam lines' meeting as a darker middle row.
    int gaps = 0;
    for (int line = 0; line < 200; ++line) {
      const int top = line * picture.h / 200;
      if ((line + 1) * picture.h / 200 - top != 3) continue;
      EXPECT_LT(grey_at(top + 1), grey_at(top) - 20) << presentation << ", line " << line;
      EXPECT_EQ(grey_at(top + 2), grey_at(top)) << presentation << ", line " << line;
      ++gaps;
    }
    EXPECT_GT(gaps, 0) << presentation << ": no line of three rows at " << picture.h;

    ::testing::internal::CaptureStderr();
    SDL_SetWindowSize(open_window(), 640, 480);
    for (int i = 0; i < 40; ++i) FrameDrawn();
    SDL_SetWindowSize(open_window(), 600, 450);
    for (int i = 0; i < 40; ++i) FrameDrawn();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("zeltogram: the crt look needs 600 screen rows for the picture's 200 lines, ", 0), 0u)
        << presentation << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << presentation << ": " << said;
    host_->ProgramEnded(0);
    host_->UseLook(Look::kSharp);
  }
}

// The text screen in the window, with either way of drawing: every pixel of the
// picture is the grey its dots spread to, as the closing lines come and when many
// lines follow (more lit rows than the renderer first made room for), and black
// bars beside it; the look key switches it between the looks, the CRT look's
// scan lines drawn as beam lines.
TEST_P(OnDisplay, TheTextScreenShowsItsDotsSpreadOverThePictureInEitherLook) {
  for (const char* presentation : {"surface", "renderer"}) {
    if (std::string_view(presentation) == "renderer") keep_opengl_loaded();
    ::setenv("ZELTOGRAM_PRESENT", presentation, 1);
    white_frame();
    SetVideoMode(kGraphicsMode);
    ::unsetenv("ZELTOGRAM_PRESENT");
    white_frame();
    FramesBegin();
    for (int i = 0; i < 3; ++i) FrameDrawn();
    const unsigned long window = x_window(open_window());
    ASSERT_NE(window, 0u);
    const Geometry placed = testing_support::WindowGeometry(server_->Display(), window);
    const Rect picture = Letterbox(placed.w, placed.h);
    ASSERT_TRUE(BeamShows(picture.h, 200)) << placed.w << "x" << placed.h;
    // The pixels that differ from the text screen's dots spread in look once the
    // window shows them, or after 10 s.
    const auto wrong_pixels = [&](Look look) {
      const std::vector<std::uint8_t> grey =
          SpreadTextDots(DrawTextDots(CurrentTextScreen(), BuiltInConsoleFont()), picture.w, picture.h, look);
      int wrong = 0;
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      do {
        const ScreenShot shot(server_->Display());
        if (!shot.Taken()) continue;
        wrong = 0;
        for (int y = 0; y < placed.h; ++y) {
          for (int x = 0; x < placed.w; ++x) {
            const int px = x - picture.x;
            const int py = y - picture.y;
            const bool inside = px >= 0 && py >= 0 && px < picture.w && py < picture.h;
            const std::uint32_t g = inside ? grey[static_cast<std::size_t>(py) * picture.w + px] : 0;
            if (shot.At(placed.x + x, placed.y + y) != g * 0x010101u) ++wrong;
          }
        }
      } while (wrong != 0 && Clock::now() < deadline);
      return wrong;
    };
    ::testing::internal::CaptureStdout();
    SetVideoMode(kTextMode);
    EXPECT_EQ(wrong_pixels(Look::kSharp), 0) << presentation << ": the cleared screen";
    ConsoleWriteLine("This intro was released on 25th October of 1993.");
    ConsoleWriteLine("ZELTOGRAM, your look at the future!");
    EXPECT_EQ(wrong_pixels(Look::kSharp), 0) << presentation << ": the closing lines";
    host_->UseLook(Look::kCrt);  // as the look key does
    EXPECT_EQ(wrong_pixels(Look::kCrt), 0) << presentation << ": the closing lines in the CRT look";
    for (int line = 0; line < 20; ++line) ConsoleWriteLine("\xDB\xDB line " + std::to_string(line) + " \xC4\xC4\xC4");
    EXPECT_EQ(wrong_pixels(Look::kCrt), 0) << presentation << ": a screen of lines in the CRT look";
    host_->UseLook(Look::kSharp);
    EXPECT_EQ(wrong_pixels(Look::kSharp), 0) << presentation << ": a screen of lines";
    ::testing::internal::GetCapturedStdout();
    SetVideoMode(kGraphicsMode);
    host_->ProgramEnded(0);
  }
}

// F11 puts the whole picture on the whole screen, letterboxed at 4:3 (the screen
// is 5:4: bars above and below), with or without a window manager to ask; F11
// again gives back the window where it was, at its size.
TEST_P(OnDisplay, F11FillsTheScreenLetterboxedAndGivesTheWindowBack) {
  white_frame();
  SetVideoMode(kGraphicsMode);
  white_frame();
  FramesBegin();
  const unsigned long window = x_window(open_window());
  ASSERT_NE(window, 0u);
  for (int i = 0; i < 10; ++i) FrameDrawn();
  const Geometry windowed = testing_support::WindowGeometry(server_->Display(), window);

  const auto press_f11 = [] {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event event{};
      event.type = type;
      event.key.type = type;
      event.key.keysym.scancode = SDL_SCANCODE_F11;
      SDL_PushEvent(&event);
    }
  };
  press_f11();
  const Geometry screen{0, 0, kScreenWidth, kScreenHeight};
  EXPECT_EQ(settle(window, screen), screen);
  EXPECT_TRUE(WindowHostSeam::Fullscreen(*host_));
  const ScreenShot full(server_->Display());
  ASSERT_TRUE(full.Taken());
  const Rect picture = Letterbox(kScreenWidth, kScreenHeight);  // 1280 x 960, 32 rows above and below
  EXPECT_EQ(full.Lit(), (Geometry{picture.x, picture.y, picture.w, picture.h}));

  press_f11();
  EXPECT_EQ(settle(window, windowed), windowed);
  EXPECT_FALSE(WindowHostSeam::Fullscreen(*host_));
  const ScreenShot back(server_->Display());
  EXPECT_EQ(back.At(windowed.x, windowed.y), 0xFFFFFFu);
  EXPECT_EQ(back.At(windowed.x + windowed.w - 1, windowed.y + windowed.h - 1), 0xFFFFFFu);
  EXPECT_EQ(back.At(windowed.x + windowed.w + 20, windowed.y + windowed.h / 2), 0u);
}

// A key pressed and let go of on the real keyboard within one frame reaches the
// keyboard as its make at one frame point and its break at the next.
TEST_P(OnDisplay, ATapWithinOneFrameIsHeldUntilTheNextFramePoint) {
  SetVideoMode(kGraphicsMode);
  FramesBegin();
  const unsigned long window = x_window(open_window());
  ASSERT_NE(window, 0u);
  ::Display* x = XOpenDisplay(server_->Display().c_str());
  ASSERT_NE(x, nullptr);
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
  for (int i = 0; i < 10; ++i) FrameDrawn();
  g_delivered.clear();
  const KeyCode q = XKeysymToKeycode(x, XK_q);
  XTestFakeKeyEvent(x, q, True, 0);
  XTestFakeKeyEvent(x, q, False, 0);
  XSync(x, False);
  XCloseDisplay(x);
  for (int i = 0; i < 100 && g_delivered.empty(); ++i) FrameDrawn();
  EXPECT_EQ(g_delivered, Bytes{0x10});
  g_delivered.clear();
  FrameDrawn();
  EXPECT_EQ(g_delivered, Bytes{0x90});
}

// A key that goes down while the host waits for the frame's time ends the wait:
// the frame is taken but not shown then, so that a text screen could take its
// place at once. Every frame the program draws is still shown: when the program
// draws on instead, the next frame point shows that frame first, then its own; when
// it sets a text mode, the text screen replaces it. With either way of drawing.
TEST_P(OnDisplay, AKeyThatCutsAFrameShortLeavesNoFrameUnshown) {
  const auto push_key = [](Uint32 type) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.keysym.scancode = SDL_SCANCODE_LEFTBRACKET;
    SDL_PushEvent(&event);
  };
  // Frame points until one waits for its time, so that the next one has a wait for
  // the key to cut short (a busy machine may have put the clock behind).
  const auto in_step = [] {
    for (int i = 0; i < 100; ++i) {
      const auto start = Clock::now();
      FrameDrawn();
      if (Clock::now() - start > std::chrono::milliseconds(4)) return;
    }
  };
  for (const char* presentation : {"surface", "renderer"}) {
    if (std::string_view(presentation) == "renderer") keep_opengl_loaded();
    ::setenv("ZELTOGRAM_PRESENT", presentation, 1);
    SetVideoMode(kGraphicsMode);
    ::unsetenv("ZELTOGRAM_PRESENT");
    white_frame();
    FramesBegin();
    // A frame changed, the key, the frame point: true when the key cut its wait
    // short, the frame not shown; else (the machine too busy for the key to come
    // during the wait) false, the frame shown, and the key comes up again.
    int pixel = 0;
    const auto cut_short = [&] {
      in_step();
      g_delivered.clear();
      const int presents = WindowHostSeam::Presents(*host_);
      FrameBuffer()[++pixel * 321] = 0;
      push_key(SDL_KEYDOWN);
      FrameDrawn();
      EXPECT_EQ(g_delivered, Bytes{0x1A}) << presentation;
      if (WindowHostSeam::Presents(*host_) == presents) return true;
      push_key(SDL_KEYUP);
      FrameDrawn();
      return false;
    };
    bool cut = false;
    for (int attempt = 0; attempt < 10 && !cut; ++attempt) cut = cut_short();
    ASSERT_TRUE(cut) << presentation << ": every frame shown before its key was taken";
    int presents = WindowHostSeam::Presents(*host_);
    FrameBuffer()[++pixel * 321] = 0;
    push_key(SDL_KEYUP);
    FrameDrawn();
    EXPECT_EQ(WindowHostSeam::Presents(*host_), presents + 2) << presentation << ": a frame left unshown";

    cut = false;
    for (int attempt = 0; attempt < 10 && !cut; ++attempt) cut = cut_short();
    ASSERT_TRUE(cut) << presentation << ": every frame shown before its key was taken";
    presents = WindowHostSeam::Presents(*host_);
    ::testing::internal::CaptureStdout();
    SetVideoMode(kTextMode);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(WindowHostSeam::Presents(*host_), presents + 1) << presentation << ": the frame before the text screen";
    EXPECT_TRUE(WindowHostSeam::ShowingText(*host_));
    push_key(SDL_KEYUP);
    SetVideoMode(kGraphicsMode);
    host_->ProgramEnded(0);
  }
}

// --size and --fullscreen: the window opens at the size asked for, or on the whole
// screen already when its first frame is shown (F11 then gives back a window of the
// size asked for).
TEST_P(OnDisplay, OpensAtTheSizeOrOnTheWholeScreenAsAsked) {
  const Geometry screen{0, 0, kScreenWidth, kScreenHeight};
  const struct {
    WindowOptions options;
    Size opened;
  } cases[] = {
      {{.size = {500, 300}}, {500, 300}},
      {{.size = {90, 60}}, {90, 60}},
      {{.fullscreen = true}, {kScreenWidth, kScreenHeight}},
      {{.fullscreen = true, .size = {500, 300}}, {kScreenWidth, kScreenHeight}},
  };
  for (const auto& c : cases) {
    host_->SetOptions(c.options);
    SetVideoMode(kGraphicsMode);  // the mode's cleared screen is presented as the window opens
    const unsigned long window = x_window(open_window());
    ASSERT_NE(window, 0u);
    const Geometry opened = testing_support::WindowGeometry(server_->Display(), window);
    EXPECT_EQ((Size{opened.w, opened.h}), c.opened) << c.options.size.w << "x" << c.options.size.h;
    EXPECT_EQ(WindowHostSeam::Fullscreen(*host_), c.options.fullscreen);
    if (c.options.fullscreen) {
      EXPECT_EQ(opened, screen);
      white_frame();
      FramesBegin();  // the first frame
      const ScreenShot shot(server_->Display());
      ASSERT_TRUE(shot.Taken());
      const Rect picture = Letterbox(kScreenWidth, kScreenHeight);
      EXPECT_EQ(shot.Lit(), (Geometry{picture.x, picture.y, picture.w, picture.h}));
      SDL_Event f11{};
      f11.type = f11.key.type = SDL_KEYDOWN;
      f11.key.keysym.scancode = SDL_SCANCODE_F11;
      SDL_PushEvent(&f11);
      Geometry back;
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      do {
        FrameDrawn();
        back = testing_support::WindowGeometry(server_->Display(), window);
      } while (back == screen && Clock::now() < deadline);
      const Size windowed = c.options.size.w > 0 ? c.options.size : DefaultWindowSize(kScreenWidth, kScreenHeight);
      EXPECT_EQ((Size{back.w, back.h}), windowed);
    }
    host_->ProgramEnded(0);  // the window closes
  }
}

// --scale whole on the whole 1280 x 1024 screen, with either way of drawing: every
// VGA pixel a block of 4 x 5 screen pixels, the picture 1280 x 1000 centred, black
// above and below.
TEST_P(OnDisplay, WholeScaleDrawsEveryPixelAsTheSameWholeBlock) {
  keep_opengl_loaded();
  host_->SetOptions({.scale = Scale::kWhole, .fullscreen = true});
  std::uint8_t dac[16 * 3];
  for (int c = 0; c < 16; ++c) {
    dac[3 * c] = static_cast<std::uint8_t>(4 * c);
    dac[3 * c + 1] = static_cast<std::uint8_t>(63 - 4 * c);
    dac[3 * c + 2] = static_cast<std::uint8_t>(c % 2 == 0 ? 63 : 20);
  }
  const auto colour_at = [](int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 3) % 16); };
  const auto rgb = [&](std::uint8_t c) {
    return (std::uint32_t{ExpandDacLevel(dac[3 * c])} << 16) | (std::uint32_t{ExpandDacLevel(dac[3 * c + 1])} << 8) |
           ExpandDacLevel(dac[3 * c + 2]);
  };
  for (const char* presentation : {"surface", "renderer"}) {
    ::setenv("ZELTOGRAM_PRESENT", presentation, 1);
    SetVideoMode(kGraphicsMode);
    ::unsetenv("ZELTOGRAM_PRESENT");
    SetDacRegisters(0, 16, dac);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) FrameBuffer()[y * 320 + x] = colour_at(x, y);
    }
    FramesBegin();
    for (int i = 0; i < 5; ++i) FrameDrawn();
    const ScreenShot shot(server_->Display());
    ASSERT_TRUE(shot.Taken());
    const int top = (kScreenHeight - 1000) / 2;
    EXPECT_EQ(shot.Lit(), (Geometry{0, top, 1280, 1000})) << presentation;
    int wrong = 0;
    for (int sy = 0; sy < 1000; ++sy) {
      for (int sx = 0; sx < 1280; ++sx) {
        if (shot.At(sx, top + sy) != rgb(colour_at(sx / 4, sy / 5))) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << presentation;
    host_->ProgramEnded(0);  // the window closes
  }
}

// Another client sizes the window to anything, down to a single pixel (without a
// window manager nothing holds it to its minimum size), and in a storm of sizes
// between frames: each frame draws what fits and nothing crashes; once the window
// is back at a size of its own, the picture fills it again.
TEST_P(OnDisplay, AnySizeAndAStormOfSizesDrawWhatFits) {
  white_frame();
  SetVideoMode(kGraphicsMode);
  white_frame();
  FramesBegin();
  const unsigned long window = x_window(open_window());
  ASSERT_NE(window, 0u);
  ::Display* x = XOpenDisplay(server_->Display().c_str());
  ASSERT_NE(x, nullptr);
  const auto resize = [&](int w, int h) {
    XResizeWindow(x, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(x, False);
  };
  // 10 x 8 and 53 x 40 show every fifth or 25th frame row whole, unblended.
  const Size sizes[] = {{1, 1},   {2, 2},   {1, 300},   {300, 1},   {3, 2},
                        {10, 8},  {53, 40}, {159, 119}, {160, 120}, {641, 479}};
  std::uint8_t colour = 1;
  for (const Size size : sizes) {
    resize(size.w, size.h);
    for (int i = 0; i < 6; ++i) {
      // A column drawn at each frame, read by no screen column in a small picture.
      for (int y = 0; y < 200; ++y) FrameBuffer()[y * 320 + (i * 53) % 320] = colour;
      colour ^= 1;
      FrameDrawn();
    }
    if (!GetParam()) {
      const Geometry now = testing_support::WindowGeometry(server_->Display(), window);
      EXPECT_EQ((Size{now.w, now.h}), size);
    }
  }
  for (int i = 0; i < 300; ++i) {
    XResizeWindow(x, window, static_cast<unsigned>(1 + (i * 37) % 700), static_cast<unsigned>(1 + (i * 53) % 500));
    if (i % 3 == 0) XFlush(x);
    for (int k = 0; i % 7 == 0 && k < 2; ++k) {  // the first draws all of a new size, the second a change
      for (int y = 0; y < 200; ++y) FrameBuffer()[y * 320 + (i * 29 + k) % 320] = colour;
      colour ^= 1;
      FrameDrawn();
    }
  }
  resize(640, 480);
  white_frame();
  XCloseDisplay(x);
  Geometry back;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  do {
    FrameDrawn();
    back = testing_support::WindowGeometry(server_->Display(), window);
  } while ((back.w != 640 || back.h != 480) && Clock::now() < deadline);
  for (int i = 0; i < 5; ++i) FrameDrawn();  // the window's new size drawn
  ASSERT_TRUE(WindowHostSeam::WindowOpen(*host_));
  if (!GetParam()) {
    EXPECT_EQ((Size{back.w, back.h}), (Size{640, 480}));
    const ScreenShot shot(server_->Display());
    ASSERT_TRUE(shot.Taken());
    EXPECT_EQ(shot.Lit(), back);
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, OnDisplay, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "None"; });

// The tests' X server does not reset when its last client leaves (a reset clears
// the root window's properties, and refuses whoever connects meanwhile), so no
// test depends on whether its own short-lived clients come and go before the
// program under test connects.
TEST(TestsXServer, KeepsItsStateWhenItsLastClientLeaves) {
  XServer server;
  SKIP_WITHOUT(server);
  ::Display* first = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(first, nullptr);
  const Atom mark = XInternAtom(first, "ZELTOGRAM_TEST_MARK", False);
  const unsigned char kept[] = "kept";
  XChangeProperty(first, DefaultRootWindow(first), mark, XA_STRING, 8, PropModeReplace, kept, 4);
  XSync(first, False);
  XCloseDisplay(first);  // the last client leaves
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::Display* next = nullptr;
  for (int i = 0; i < 100 && next == nullptr; ++i) {
    next = XOpenDisplay(server.Display().c_str());
    if (next == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(next, nullptr);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom found = XInternAtom(next, "ZELTOGRAM_TEST_MARK", True);
  std::string value;
  if (found != None && XGetWindowProperty(next, DefaultRootWindow(next), found, 0, 16, False, XA_STRING, &type,
                                          &format, &count, &after, &data) == Success && data != nullptr) {
    value.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  XCloseDisplay(next);
  EXPECT_EQ(value, "kept");
}

// The display gone after SDL started but before the window opened: one line and
// the exit code of a window that could not be opened.
TEST(OnDisplayLost, BeforeTheWindowOpensEndsWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  XServer server;
  SKIP_WITHOUT(server);
  ::setenv("DISPLAY", server.Display().c_str(), 1);
  ::unsetenv("SDL_VIDEODRIVER");
  EXPECT_EXIT(
      {
        std::string no_window;
        std::unique_ptr<WindowHost> host = StartOnDisplay(no_window);
        if (host == nullptr) std::_Exit(99);
        server.Kill();
        SetHost(host.get());
        PowerOn();
        SetVideoMode(kGraphicsMode);
        std::_Exit(98);
      },
      ::testing::ExitedWithCode(kNoWindowExitCode), "^zeltogram: the display's connection was lost before the window opened\n$");
}

}  // namespace
}  // namespace hosts::window
