#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dos_file.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace fuzz {
namespace {

// Run-time error reports and the console would fill the fuzzer's log.
class QuietHost final : public platform::Host {
 public:
  void ConsoleOutput(std::string_view) override {}
};

std::filesystem::path directory;

void remove_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

const std::filesystem::path& input_directory() {
  if (directory.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltogram-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary directory");
    directory = pattern;
    std::atexit(remove_directory);
    static QuietHost host;
    platform::SetHost(&host);
  }
  return directory;
}

}  // namespace

void PrepareInput(const std::string& name, const std::uint8_t* data, std::size_t size, std::uint32_t heap_size) {
  const std::filesystem::path& dir = input_directory();
  {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write the input file");
  }
  platform::PowerOn({.heap_size = heap_size});
  platform::SetCurrentDirectory(dir.string());
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "zeltogram fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
