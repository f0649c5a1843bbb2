// zeltogram's own options, run as a user runs them: --help, --version, --host, and
// a command line it cannot parse; a window module that cannot be loaded; and the
// manual pages against --help.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
// GCC 12 with the sanitizers takes the std::function members of the regex
// compiler's states for uninitialised (-Wmaybe-uninitialized inside <regex> and
// <functional>), a known false positive of the library's headers; it is silenced
// for those headers alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <functional>
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_runner.h"
#include "hosts/shared/exit_codes.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::CaptureRun;
using testing_support::ReadFile;
using testing_support::RunCaptureIn;
using testing_support::TempDir;

const fs::path kZeltogram = fs::path(ZG_BINARY_DIR) / "bin" / "zeltogram";
const fs::path kPackaging = fs::path(ZG_SOURCE_DIR) / "packaging";

// The window module as built, beside the video module.
const fs::path kWindowModule = fs::path(ZG_VIDEO_MODULE_FILE).parent_path() / "zeltogram-window.so";

// The arguments of env that run zeltogram with args and no display, but for what
// the variables (NAME=VALUE ...) set.
std::string zeltogram(const std::string& args, const std::string& variables = "") {
  return "-u DISPLAY -u WAYLAND_DISPLAY " + variables + " '" + kZeltogram.string() + "' " + args;
}

// zeltogram with no display and standard input from /dev/null, so no host can show
// the intro: a run that tried to play would end with 69, not hang.
CaptureRun run_zeltogram(const TempDir& dir, const std::string& args) {
  return RunCaptureIn(dir, zeltogram(args) + " </dev/null", "/usr/bin/env");
}

TEST(Zeltogram, HelpAndVersionPrintTheirTextAndExitZero) {
  TempDir dir;
  const CaptureRun help = run_zeltogram(dir, "--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: zeltogram [--host window|terminal|auto] [--terminal PICTURE]\n", 0), 0u) << help.out;
  EXPECT_EQ(run_zeltogram(dir, "-h").out, help.out);

  const CaptureRun version = run_zeltogram(dir, "--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("zeltogram ") + ZG_VERSION + "\n");
  EXPECT_EQ(version.err, "");
}

TEST(Zeltogram, ACommandLineItCannotParseIsOneLineThenTheUsageAndExit64) {
  struct Case {
    const char* args;
    const char* line;
  };
  const Case cases[] = {
      {"--bogus", "zeltogram: unknown option '--bogus'"},
      {"--host", "zeltogram: --host needs a value"},
      {"--host tty", "zeltogram: --host takes window, terminal or auto, not 'tty'"},
      {"--version=2", "zeltogram: --version takes no value"},
      {"play", "zeltogram: unexpected argument 'play'"},
      {"--help --bogus", "zeltogram: unknown option '--bogus'"},
      {"--terminal vt52", "zeltogram: --terminal takes kitty, sixel, truecolor, 256, 16, ascii or auto, not 'vt52'"},
      {"--look scanlines", "zeltogram: --look takes sharp or crt, not 'scanlines'"},
      {"--scale 2x", "zeltogram: --scale takes sharp or whole, not '2x'"},
      {"--pace fast", "zeltogram: --pace takes smooth or exact, not 'fast'"},
      {"--fullscreen=yes", "zeltogram: --fullscreen takes no value"},
      {"--size 640", "zeltogram: --size takes WIDTHxHEIGHT, each 1 to 16384, not '640'"},
      {"--size 0x480", "zeltogram: --size takes WIDTHxHEIGHT, each 1 to 16384, not '0x480'"},
      {"--size 16385x2", "zeltogram: --size takes WIDTHxHEIGHT, each 1 to 16384, not '16385x2'"},
      {"--size -640x480", "zeltogram: --size takes WIDTHxHEIGHT, each 1 to 16384, not '-640x480'"},
      {"--size 640x480x2", "zeltogram: --size takes WIDTHxHEIGHT, each 1 to 16384, not '640x480x2'"},
  };
  TempDir dir;
  const std::string usage =
      "usage: zeltogram [--host window|terminal|auto] [--terminal PICTURE]\n"
      "                 [--look sharp|crt] [--scale sharp|whole] [--pace smooth|exact]\n"
      "                 [--fullscreen] [--size WxH]\n"
      "       zeltogram --help | --version\n";
  for (const Case& c : cases) {
    const CaptureRun run = run_zeltogram(dir, c.args);
    EXPECT_EQ(run.exit_code, 64) << c.args;
    EXPECT_EQ(run.err, std::string(c.line) + "\n" + usage) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
  }
}

TEST(Zeltogram, AHostThatCannotBeShownIsOneLineAndExit69) {
  struct Case {
    const char* args;
    const char* line;
  };
  const Case cases[] = {
      {"--host window", "zeltogram: --host window: no display can be opened (DISPLAY or WAYLAND_DISPLAY)\n"},
      {"--host terminal", "zeltogram: --host terminal: standard input and output are not both a terminal\n"},
      {"--host auto",
       "zeltogram: needs a display (DISPLAY or WAYLAND_DISPLAY) or a terminal on standard input and output\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const CaptureRun run = run_zeltogram(dir, c.args);
    EXPECT_EQ(run.exit_code, 69) << c.args;
    EXPECT_EQ(run.err, c.line) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
  }
}

TEST(Zeltogram, ADisplayNamedButNotThereIsSaidSoNotThatNoneIsNamed) {
  TempDir dir;
  // No X server has this display: its socket is not there.
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4077"));
  const CaptureRun run = RunCaptureIn(
      dir, "-u WAYLAND_DISPLAY DISPLAY=:4077 '" + kZeltogram.string() + "' </dev/null", "/usr/bin/env");
  EXPECT_EQ(run.exit_code, 69);
  EXPECT_EQ(run.err.rfind("zeltogram: not playing in a window: ", 0), 0u) << run.err;
  const std::string last =
      "zeltogram: needs a display that can show a window, or a terminal on standard input and output\n";
  ASSERT_GE(run.err.size(), last.size()) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;
}

TEST(Zeltogram, AWindowModuleThatCannotBeLoadedIsOneLineAndExit69ForAWindow) {
  TempDir dir;
  const fs::path absent = dir.path() / "absent.so";
  // The first page of the module: its headers describe more than the file holds.
  const fs::path cut = dir.path() / "cut.so";
  {
    const std::string whole = ReadFile(kWindowModule);
    ASSERT_GT(whole.size(), 4096u);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, 4096);
  }
  // zlib, a library with nothing to free, so that one loaded and let go again
  // leaves no leak behind; its file as the dynamic loader finds it.
  fs::path zlib;
  if (void* handle = ::dlopen("libz.so.1", RTLD_NOW)) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) zlib = map->l_name;
    ::dlclose(handle);
  }
  ASSERT_FALSE(zlib.empty()) << "zlib cannot be found";
  struct Case {
    fs::path module;
    std::string line;
  };
  const Case cases[] = {
      {absent, "the window module and the libraries it needs (SDL2, X11) cannot be loaded: " + absent.string() +
                   ": cannot open shared object file: No such file or directory"},
      {cut, "the window module cannot be loaded: " + cut.string() +
                " is cut short (4096 bytes; its own headers describe more): reinstall it"},
      // A shared library, but not the window module.
      {zlib, "the window module is not this build's: " + zlib.string()},
  };
  for (const Case& c : cases) {
    // No X server has this display; the module is loaded before any is asked.
    const CaptureRun run = RunCaptureIn(
        dir, zeltogram("--host window </dev/null", "DISPLAY=:4077 ZELTOGRAM_WINDOW_MODULE='" + c.module.string() + "'"),
        "/usr/bin/env");
    EXPECT_EQ(run.exit_code, 69) << c.module;
    EXPECT_EQ(run.err, "zeltogram: --host window: " + c.line + "\n") << c.module;
    EXPECT_EQ(run.out, "") << c.module;
  }
}

// A tmux server of the test's own, on a socket in a folder of its own, with one
// pane of 100 x 40 that runs zeltogram, writes its exit code to a file and stays,
// so the pane still shows what the program left.
class Tmux {
 public:
  explicit Tmux(const std::string& args, const std::string& variables = "") {
    const std::string code = (dir_.path() / "code").string();
    const std::string command = "cd " + quote(dir_.path().string()) + " && env " + zeltogram(args, variables) +
                                "; echo $? >" +
                                quote(code + ".tmp") + " && mv " + quote(code + ".tmp") + " " + quote(code) +
                                "; sleep 600";
    tmux("-f /dev/null new-session -d -x 100 -y 40 " + quote(command));
  }
  ~Tmux() { tmux("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  std::string Screen() const {
    tmux("capture-pane -p >" + quote((dir_.path() / "screen.txt").string()));
    return ReadFile(dir_.path() / "screen.txt");
  }
  // The screen with its colours as escape sequences.
  std::string ColouredScreen() const {
    tmux("capture-pane -p -e >" + quote((dir_.path() / "screen.txt").string()));
    return ReadFile(dir_.path() / "screen.txt");
  }
  bool Ended() const { return fs::exists(dir_.path() / "code"); }
  std::string ExitCode() const { return ReadFile(dir_.path() / "code"); }
  void SendKeys(const std::string& keys) const { tmux("send-keys " + keys); }

  // Waits until the test holds, up to a bound far beyond any normal run.
  template <class Test>
  static bool WaitFor(Test test) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!test()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  static bool Missing() { return std::system("command -v tmux >/dev/null 2>&1") != 0; }

  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
 private:
  int tmux(const std::string& args) const {
    // -u: the pane is UTF-8 whatever the test's locale.
    return std::system(("tmux -u -S " + quote((dir_.path() / "socket").string()) + " " + args + " 2>/dev/null").c_str());
  }

  TempDir dir_;
};

TEST(Zeltogram, WithoutTheWindowModuleItSaysSoInOneLineAndPlaysInTheTerminal) {
  if (Tmux::Missing()) GTEST_SKIP() << "tmux is not installed (setup.sh installs it)";
  TempDir dir;
  const fs::path absent = dir.path() / "absent.so";
  const fs::path err = dir.path() / "err.txt";
  // A display named, as on a desktop, but the module not there.
  const Tmux pane("2>" + Tmux::quote(err.string()),
                  "DISPLAY=:4077 ZELTOGRAM_WINDOW_MODULE=" + Tmux::quote(absent.string()));
  ASSERT_TRUE(Tmux::WaitFor([&] { return pane.Screen().find("\u2580") != std::string::npos; })) << pane.Screen();
  pane.SendKeys("q");
  ASSERT_TRUE(Tmux::WaitFor([&] { return pane.Ended(); })) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), "0\n");
  EXPECT_EQ(pane.Screen().rfind(testing_support::kClosingLines, 0), 0u) << pane.Screen();
  EXPECT_EQ(ReadFile(err),
            "zeltogram: not playing in a window: the window module and the libraries it needs (SDL2, X11) cannot be "
            "loaded: " + absent.string() + ": cannot open shared object file: No such file or directory\n");
}

TEST(Zeltogram, HostTerminalPlaysInATerminalAndAKeyEndsIt) {
  if (Tmux::Missing()) GTEST_SKIP() << "tmux is not installed (setup.sh installs it)";
  const Tmux pane("--host terminal");
  // The picture is drawn in upper half blocks.
  ASSERT_TRUE(Tmux::WaitFor([&] { return pane.Screen().find("\u2580") != std::string::npos; })) << pane.Screen();
  pane.SendKeys("q");
  ASSERT_TRUE(Tmux::WaitFor([&] { return pane.Ended(); })) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), "0\n");
  EXPECT_EQ(pane.Screen().rfind(testing_support::kClosingLines, 0), 0u) << pane.Screen();
}

TEST(Zeltogram, TerminalPictureAsciiDrawsWithSpacesAlone) {
  if (Tmux::Missing()) GTEST_SKIP() << "tmux is not installed (setup.sh installs it)";
  const Tmux pane("--host terminal --terminal ascii");
  // The picture is up once the pane shows background colours; it is drawn in spaces
  // alone, no block character anywhere.
  ASSERT_TRUE(Tmux::WaitFor([&] { return pane.ColouredScreen().find("48;") != std::string::npos; }))
      << pane.ColouredScreen();
  const std::string screen = pane.Screen();
  EXPECT_EQ(screen.find_first_not_of(" \n"), std::string::npos) << screen;
  pane.SendKeys("q");
  ASSERT_TRUE(Tmux::WaitFor([&] { return pane.Ended(); })) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), "0\n");
  EXPECT_EQ(pane.Screen().rfind(testing_support::kClosingLines, 0), 0u) << pane.Screen();
}

TEST(Zeltogram, HostWindowInATerminalWithoutADisplayIsExit69) {
  if (Tmux::Missing()) GTEST_SKIP() << "tmux is not installed (setup.sh installs it)";
  // A terminal is there, but it is not taken for the window asked for.
  const Tmux pane("--host window");
  ASSERT_TRUE(Tmux::WaitFor([&] { return pane.Ended(); })) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), "69\n");
  EXPECT_EQ(pane.Screen().rfind("zeltogram: --host window: no display can be opened", 0), 0u) << pane.Screen();
}

// --- The manual pages and --help ------------------------------------------------

std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

TEST(ManualPages, NameTheOptionsAndExitCodesThatHelpNamesAndTheVersion) {
  struct Page {
    fs::path executable;
    const char* page;
    std::vector<int> exit_codes;  // the executable's own, from exit_codes.h
  };
  const Page pages[] = {
      {kZeltogram, "zeltogram.1", {hosts::kUsageExitCode, hosts::kUnavailableExitCode, hosts::kNoWindowExitCode}},
      {testing_support::kCaptureBinary, "zeltogram-capture.1",
       {hosts::kUsageExitCode, hosts::kUnavailableExitCode, hosts::kCannotCreateExitCode,
        hosts::kWriteFailedExitCode}}};
  TempDir dir;
  for (const Page& p : pages) {
    const CaptureRun help = RunCaptureIn(dir, "--help", p.executable);
    ASSERT_EQ(help.exit_code, 0) << p.page;
    // roff writes a hyphen as \-.
    const std::string man = std::regex_replace(ReadFile(kPackaging / p.page), std::regex(R"(\\-)"), "-");
    const std::regex option(R"(--([a-z][a-z-]*))");
    EXPECT_EQ(matches(help.out, option), matches(man, option)) << p.page << ": the options differ";
    // Each exit code of the executable's own is named by --help and has its own entry
    // under EXIT STATUS; --help names no other.
    // What --help says after the program's own codes ("0, or a run-time error
    // number)") and before it names the manual page.
    const std::size_t own_from = help.out.find("error number)", help.out.find("Exit code"));
    ASSERT_NE(own_from, std::string::npos) << p.page;
    const std::string codes_in_help = help.out.substr(own_from, help.out.find("See ", own_from) - own_from);
    const std::string status = man.substr(man.find(".SH EXIT STATUS"));
    std::set<std::string> own;
    for (int code : p.exit_codes) {
      own.insert(std::to_string(code));
      EXPECT_NE(status.find("\n.B " + std::to_string(code) + "\n"), std::string::npos) << p.page << ": " << code;
    }
    const std::set<std::string> named = matches(codes_in_help, std::regex(R"(\b(\d+)\b)"));
    EXPECT_EQ(named, own) << p.page << ": --help's exit codes";
    // Each executable names itself and the build's version.
    const CaptureRun version = RunCaptureIn(dir, "--version", p.executable);
    EXPECT_EQ(version.exit_code, 0) << p.page;
    EXPECT_EQ(version.out, p.executable.filename().string() + " " + ZG_VERSION + "\n") << p.page;
    EXPECT_EQ(man.rfind(".TH ", 0), 0u);
    EXPECT_NE(man.substr(0, man.find('\n')).find(std::string("\"zeltogram ") + ZG_VERSION + "\""), std::string::npos)
        << p.page << ": not the version of the build";
  }
}

}  // namespace
