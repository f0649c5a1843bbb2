// Runs zeltogram-capture as a user does, in a folder of the test's, and collects
// its exit code, its output and its --stats lines.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "test_dir.h"

namespace testing_support {

inline const std::filesystem::path kCaptureBinary = std::filesystem::path(ZG_BINARY_DIR) / "bin" / "zeltogram-capture";
inline const std::filesystem::path kDataDir = std::filesystem::path(ZG_SOURCE_DIR) / "data";

inline constexpr char kClosingLines[] =
    "This intro was released on 25th October of 1993.\nZELTOGRAM, your look at the future!\n";

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CaptureRun {
  int exit_code;
  std::string out;
  std::string err;
  std::map<std::string, std::string> stats;
};

// Runs the capture tool with args from dir; standard output and error go to files
// there, and every key=value line of standard error is a stat.
inline CaptureRun RunCaptureIn(const TempDir& dir, const std::string& args,
                               const std::filesystem::path& binary = kCaptureBinary) {
  const std::filesystem::path out = dir.path() / "stdout.txt";
  const std::filesystem::path err = dir.path() / "stderr.txt";
  const std::string command = "cd '" + dir.path().string() + "' && '" + binary.string() + "' " + args + " >'" +
                              out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  CaptureRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err), {}};
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (const auto eq = line.find('='); eq != std::string::npos) run.stats[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return run;
}

}  // namespace testing_support
