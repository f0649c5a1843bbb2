// Loading the 320 x 200 picture with LoadPcx against the same file reads followed
// by the bytes any decoder moves, the plainest way: the 17 KB of pixel data read
// once and the page's 64000 bytes written. DecodePcxBlock works on the read buffer
// and counts that only LoadPcx sets up, so it is measured inside LoadPcx; the file
// reads alone are measured too and taken off both sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "bench/paired_reporter.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
#include "pcx/pcx_loader.h"
#include "platform/dos_file.h"
#include "platform/heap.h"

namespace bench {
namespace {

constexpr const char* kPicture = "zelto1.gfx";
constexpr std::int32_t kHeaderBytes = 128;
constexpr std::int32_t kTrailerBytes = 769;

// The machine started; false unless the picture's pixel data fits in one read
// buffer, the one the reference reads.
bool set_up(benchmark::State& state) {
  std::string error;
  if (!StartIntroMachine(error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  std::ifstream in(DataDirectory() + "/" + kPicture, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  const std::int32_t pixel_bytes = static_cast<std::int32_t>(file.size()) - kHeaderBytes - kTrailerBytes;
  if (pixel_bytes <= 0 || pixel_bytes > pcx::kPcxBlockBytes) {
    state.SkipWithError("zelto1.gfx missing, or its pixel data is not one read buffer");
    return false;
  }
  return true;
}

// The bytes any decoder moves, the plainest way: the pixel data read once (copied
// to the start of the page) and the rest of the page's 64000 bytes written.
void move_bytes(const std::uint8_t* buffer, std::int32_t valid, std::uint8_t* page) {
  const auto read = static_cast<std::size_t>(std::min<std::int32_t>(valid, gfx::kPageBytes));
  std::memcpy(page, buffer, read);
  std::memset(page + read, 0, gfx::kPageBytes - read);
}

// The file operations of a load, in LoadPcx's order, with `expand` given the read
// buffer and the number of pixel bytes in it.
template <class Expand>
void read_picture(Expand expand) {
  platform::File file;
  platform::OpenFile(file, kPicture);
  if (platform::IOResult() != 0) return;
  auto* buffer = static_cast<std::uint8_t*>(platform::HeapAlloc(pcx::kPcxBlockBytes));
  std::uint8_t start[2];
  platform::ReadFile(file, start, 2);
  const std::int32_t trailer = platform::FileSize(file) - kTrailerBytes;
  platform::SeekFile(file, kHeaderBytes);
  std::uint16_t got = 0;
  platform::ReadFile(file, buffer, pcx::kPcxBlockBytes, &got);
  const std::int32_t valid = std::min<std::int32_t>(got, trailer - kHeaderBytes);
  expand(buffer, valid);
  benchmark::DoNotOptimize(platform::AtEndOfFile(file));
  platform::SeekFile(file, trailer);
  std::uint8_t marker = 0;
  platform::ReadFile(file, &marker, 1);
  gfx::Palette& palette = gfx::CurrentPalette();
  platform::ReadFile(file, palette.data(), static_cast<std::uint16_t>(palette.size()));
  for (std::uint8_t& level : palette) level = static_cast<std::uint8_t>(level >> 2);
  platform::CloseFile(file);
  platform::HeapFree(buffer, pcx::kPcxBlockBytes);
  platform::IOCheck();
}

void pcx_load(benchmark::State& state) {
  if (!set_up(state)) return;
  for (auto _ : state) {
    if (pcx::LoadPcx(kPicture) != pcx::kPcxLoaded) {
      state.SkipWithError("LoadPcx failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

void pcx_load_reference(benchmark::State& state) {
  if (!set_up(state)) return;
  std::uint8_t* const page = gfx::Page(1);
  for (auto _ : state) {
    read_picture([&](const std::uint8_t* buffer, std::int32_t valid) { move_bytes(buffer, valid, page); });
    benchmark::ClobberMemory();
  }
}

void pcx_file_reads(benchmark::State& state) {
  if (!set_up(state)) return;
  for (auto _ : state) {
    read_picture([](const std::uint8_t* buffer, std::int32_t valid) { benchmark::DoNotOptimize(buffer[valid - 1]); });
    benchmark::ClobberMemory();
  }
}

const bool kRegistered = [] {
  RegisterPair("pcx_load", pcx_load, pcx_load_reference);
  Register("pcx_file_reads", pcx_file_reads);
  SetOverhead("pcx_load", "pcx_file_reads");
  return true;
}();

}  // namespace
}  // namespace bench
