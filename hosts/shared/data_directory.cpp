/*
 * Tests candidate folders in a fixed order and returns the first that holds the files, made
 * absolute. The process's own paths are gathered separately and passed in as strings, with a
 * failed lookup becoming an empty string that the search skips.
 */
#include "hosts/shared/data_directory.h"

#include <filesystem>
#include <system_error>

namespace hosts {
namespace {

namespace fs = std::filesystem;

#ifdef ZG_BUILD_DATA_DIR
constexpr std::string_view kBuildDataDirectory = ZG_BUILD_DATA_DIR;
#else
constexpr std::string_view kBuildDataDirectory = {};
#endif

bool holds_program_files(const fs::path& folder, ProgramFiles files) {
  // An empty folder joined to a name would be a relative path, looked up in the working directory.
  if (folder.empty()) return false;
  for (std::string_view name : files) {
    std::error_code ec;
    // A folder of that name cannot be opened as a file, so it does not count.
    if (!fs::is_regular_file(folder / name, ec)) return false;
  }
  return true;
}

}  // namespace

std::string AbsoluteDirectory(const std::string& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return folder;
  fs::path full = fs::weakly_canonical(absolute, ec);
  // Tidies the text only: symbolic links stay unresolved here.
  if (ec) full = absolute.lexically_normal();
  std::string text = full.string();
  // "/data/" becomes "/data", while the root "/" keeps its only slash.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string ChooseDosDirectory(ProgramFiles files, const std::string& working_directory,
                               const std::string& executable_path, const std::string& build_data_directory) {
  const fs::path working = working_directory;
  fs::path installed;
  if (!executable_path.empty()) {
    // For /opt/bin/zg this is /opt/bin/../share/zeltogram, which AbsoluteDirectory turns into
    // /opt/share/zeltogram when bin is no link.
    installed = fs::path(executable_path).parent_path() / kInstalledDataFromExecutable;
  }
  for (const fs::path& folder : {working, installed, fs::path(build_data_directory)}) {
    if (holds_program_files(folder, files)) return AbsoluteDirectory(folder.string());
  }
  // "." keeps the result from being empty when the working directory is unknown.
  return working.empty() ? std::string(".") : AbsoluteDirectory(working_directory);
}

std::string DefaultDosDirectory(ProgramFiles files) {
  std::error_code cwd_error;
  const fs::path working = fs::current_path(cwd_error);
  std::error_code exe_error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", exe_error);
  return ChooseDosDirectory(files, cwd_error ? std::string() : working.string(),
                            exe_error ? std::string() : executable.string(), std::string(kBuildDataDirectory));
}

}  // namespace hosts
