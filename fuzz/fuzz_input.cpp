#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <span>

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

}  // namespace

void PrepareInput(const std::string& name, const std::uint8_t* data, std::size_t size, std::uint32_t heap_size) {
  static QuietHost host;
  platform::SetHost(&host);
  // The file's bytes are libFuzzer's own exact-size copy of the input, so a read
  // past their end would be a sanitizer report.
  platform::ServeFromMemory(name, std::span<const std::uint8_t>(data, size));
  platform::PowerOn({.heap_size = heap_size});
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "zeltogram fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
