// zeltogram-capture against what a terminal or a pipeline does to it: the stop
// signals while it writes, and readers that quit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_runner.h"
#include "test_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ShellQuote;
using testing_support::TempDir;

constexpr int kWriteFailed = 74;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool any_temporary(const fs::path& folder, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("." + name + ".", 0) == 0) return true;
  }
  return false;
}

// The capture tool started in dir with args, its output and error output in files
// there, with the stop signals at their default action whatever the test runner
// chose for its own.
pid_t start_capture(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {testing_support::kCaptureBinary.string(), "--dir",
                                    testing_support::kDataDir.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Waits up to 30 s for ready to hold while the process runs; false if it ended or
// the time ran out.
template <class Ready>
bool wait_until(pid_t pid, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(CaptureSignals, AStopSignalEndsTheRunByThatSignalLeavingOnlyWholeFiles) {
  // The outputs of a long run: a shot already taken when the signal comes, the
  // GIF, video and text still being made, one of them in a FIFO whose reader
  // takes nothing (its writes block).
  struct Case {
    int signal_number;
    const char* signal_name;
    bool blocked;
  };
  const Case cases[] = {
      {SIGINT, "SIGINT", false}, {SIGTERM, "SIGTERM", false}, {SIGHUP, "SIGHUP", false},
      {SIGTERM, "SIGTERM", true}, {SIGINT, "SIGINT", true},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.signal_name) + (c.blocked ? " with a write blocked on a FIFO" : "");
    TempDir dir;
    int reader = -1;
    std::vector<std::string> args = {"--frames", "100000000", "--shot", "1:s.png", "--text", "t.txt", "--video",
                                     "v.mkv", "--video-to", "100000000"};
    if (c.blocked) {
      ASSERT_EQ(::mkfifo((dir.path() / "g.gif").c_str(), 0600), 0);
      reader = ::open((dir.path() / "g.gif").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    args.insert(args.end(), {"--gif", "g.gif", "--gif-to", "100000000"});
    const pid_t pid = start_capture(dir, args);
    ASSERT_GT(pid, 0) << label;
    const bool under_way = wait_until(pid, [&] {
      if (!fs::exists(dir.path() / "s.png") || !any_temporary(dir.path(), "v.mkv")) return false;
      if (!c.blocked) return any_temporary(dir.path(), "g.gif");
      // Within a page of full: the next write of the GIF's 64 KiB waits.
      int pending = 0;
      return ::ioctl(reader, FIONREAD, &pending) == 0 && pending >= ::fcntl(reader, F_GETPIPE_SZ) - 4096;
    });
    EXPECT_TRUE(under_way) << label << ": " << ReadFile(dir.path() / "stderr.txt");
    ::kill(pid, c.signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (reader >= 0) ::close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
        << label << ": status " << std::hex << status;
    std::set<std::string> expected = {"s.png", "stdout.txt", "stderr.txt"};
    if (c.blocked) expected.insert("g.gif");
    EXPECT_EQ(names_in(dir.path()), expected) << label << ": an unfinished output or a temporary file is left";
    EXPECT_EQ(ReadFile(dir.path() / "stdout.txt"), testing_support::kClosingLines)
        << label << ": the intro ends through its own shutdown";
    const std::string err = ReadFile(dir.path() / "stderr.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("stopped by " + std::string(c.signal_name)), std::string::npos) << err;
  }
}

TEST(CaptureSignals, AReaderThatQuitsIsAFailedWrite) {
  // Pipelines whose reader takes a few bytes and leaves; the exit code of the
  // capture tool itself is kept by the shell.
  struct Case {
    const char* what;
    const char* command;  // capture runs the tool with --dir and --frames 400
    const char* file;
  };
  const Case cases[] = {
      {"a GIF into a FIFO", "mkfifo g.gif; (head -c 100 g.gif >/dev/null &); capture --gif g.gif --gif-to 400",
       "g.gif"},
      {"a video into a FIFO", "mkfifo v.mkv; (head -c 100 v.mkv >/dev/null &); capture --video v.mkv", "v.mkv"},
      {"a GIF into /dev/stdout, a pipe", "capture --gif /dev/stdout --gif-to 400 | head -c 100 >/dev/null",
       "/dev/stdout"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::ofstream(dir.path() / "run.sh") << "capture() { " << ShellQuote(testing_support::kCaptureBinary)
                                          << " --dir " << ShellQuote(testing_support::kDataDir)
                                          << " --frames 400 \"$@\" 2>err.txt; }\n"
                                          << c.command << "\necho ${PIPESTATUS[0]} >code.txt\n";
    testing_support::RunShell("cd " + ShellQuote(dir.path()) + " && bash run.sh");
    EXPECT_EQ(ReadFile(dir.path() / "code.txt"), std::to_string(kWriteFailed) + "\n") << c.what;
    const std::string err = ReadFile(dir.path() / "err.txt");
    EXPECT_EQ(err.rfind("zeltogram-capture: cannot write " + std::string(c.file) + ": ", 0), 0) << err;
    EXPECT_TRUE(err.ends_with(": Broken pipe\n") && std::count(err.begin(), err.end(), '\n') == 1) << err;
    EXPECT_FALSE(any_temporary(dir.path(), fs::path(c.file).filename().string())) << c.what;
  }
}

}  // namespace
