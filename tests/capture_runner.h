// Runs programs from the tests as a user's shell does: zeltogram-capture in a
// folder of the test's, collecting its exit code, output and --stats lines; and
// the Pillow helper (tests/pil_helper.py), the reader of pictures that is not ours.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

#include "test_dir.h"

namespace testing_support {

inline const std::filesystem::path kCaptureBinary = std::filesystem::path(ZG_BINARY_DIR) / "bin" / "zeltogram-capture";
inline const std::filesystem::path kDataDir = std::filesystem::path(ZG_SOURCE_DIR) / "data";
inline const std::filesystem::path kPilHelper = std::filesystem::path(ZG_SOURCE_DIR) / "tests" / "pil_helper.py";

inline constexpr char kClosingLines[] =
    "This intro was released on 25th October of 1993.\nZELTOGRAM, your look at the future!\n";

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One word for the shell, whatever the path holds.
inline std::string ShellQuote(const std::filesystem::path& p) {
  std::string quoted = "'";
  for (char c : p.string()) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a command line through the shell; its exit code, or -1 when it did not exit.
inline int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same with its output and error output discarded.
inline int RunShellQuietly(const std::string& command) { return RunShell(command + " >/dev/null 2>&1"); }

// Runs one command of the Pillow helper; a failed check's reason goes to the
// test's error output. Needs Debian's python3-pil.
inline int RunPilHelper(const std::string& command, std::initializer_list<std::string> args) {
  std::string line = "/usr/bin/python3 " + ShellQuote(kPilHelper) + " " + command;
  for (const std::string& arg : args) line += " " + ShellQuote(arg);
  return RunShell(line);
}

struct CaptureRun {
  int exit_code;
  std::string out;
  std::string err;
  std::map<std::string, std::string> stats;
};

// Runs the capture tool (or another build of it) with args from dir; standard
// output and error go to files there, and every key=value line of standard error
// is a stat.
inline CaptureRun RunCaptureIn(const TempDir& dir, const std::string& args,
                               const std::filesystem::path& binary = kCaptureBinary) {
  const std::filesystem::path out = dir.path() / "stdout.txt";
  const std::filesystem::path err = dir.path() / "stderr.txt";
  const int exit_code = RunShell("cd " + ShellQuote(dir.path()) + " && " + ShellQuote(binary) + " " + args + " >" +
                                 ShellQuote(out) + " 2>" + ShellQuote(err));
  CaptureRun run{exit_code, ReadFile(out), ReadFile(err), {}};
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (const auto eq = line.find('='); eq != std::string::npos) run.stats[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return run;
}

}  // namespace testing_support
