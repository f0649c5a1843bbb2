// Fuzzes LoadPcx with the input as the picture file, decoded onto the screen.
// A run-time error is a fair end; a sanitizer report or a broken promise of the
// loader's header is a crash.
//
// Half the mutations fall on the file's first 256 bytes alone: the header and
// the start of the pixel data, where the loader's decisions are, would otherwise
// get a mutation in a thousand of even the shortest usable picture, which is
// mostly palette. Half of those put a dictionary entry there, a value the loader
// compares with, in place of what was at some byte.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/mutations.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
#include "pcx/pcx_loader.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"
#include "platform/video_bios.h"

namespace {

constexpr const char* kName = "zelto1.gfx";
// The frame buffer segment goes on past the page's 64000 bytes; the loader must
// leave that tail alone.
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::uint8_t kPaletteMark = 0x5A;  // above 63, so never a loaded level
// Room for the 32767-byte read buffer; a smaller arena powers on faster.
constexpr std::uint32_t kHeapBytes = 64 * 1024;
// The header's 128 bytes and as many of pixel data.
constexpr std::size_t kFrontBytes = 256;

void load_picture() {
  gfx::InitGraphics();
  gfx::InitPages(1);
  gfx::SetActivePage(1);
  std::uint8_t* const segment = platform::FrameBuffer();
  std::memset(segment + gfx::kPageBytes, kGuard, platform::kSegmentBytes - gfx::kPageBytes);
  gfx::Palette& palette = gfx::CurrentPalette();
  palette.fill(kPaletteMark);
  const std::uint32_t free_before = platform::HeapMemAvail();

  const std::int16_t result = pcx::LoadPcx(kName);

  if (result != pcx::kPcxLoaded && result != pcx::kPcxNotUsable) fuzz::Fail("LoadPcx gave an unknown result");
  if (!std::all_of(segment + gfx::kPageBytes, segment + platform::kSegmentBytes,
                   [](std::uint8_t b) { return b == kGuard; })) {
    fuzz::Fail("LoadPcx wrote past the page");
  }
  const bool loaded = std::all_of(palette.begin(), palette.end(), [](std::uint8_t v) { return v <= 63; });
  const bool untouched = std::all_of(palette.begin(), palette.end(), [](std::uint8_t v) { return v == kPaletteMark; });
  if (result == pcx::kPcxLoaded ? !loaded : !untouched) fuzz::Fail("CurrentPalette does not match the result");
  if (platform::OpenFileCount() != 0) fuzz::Fail("LoadPcx left the file open");
  if (platform::HeapMemAvail() != free_before) fuzz::Fail("LoadPcx kept heap memory");
  if (const std::string fault = platform::HeapCheck(); !fault.empty()) fuzz::Fail("heap: " + fault);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
  if (random() % 2 == 0 && fuzz::PlaceEntry(data, std::min(size, kFrontBytes), random)) return size;
  if (size <= kFrontBytes) return LLVMFuzzerMutate(data, size, max_size);
  // The front is mutated on its own, free to shrink or to grow as long again, and
  // the rest of the file follows it unchanged.
  std::vector<std::uint8_t> front(2 * kFrontBytes);
  std::copy(data, data + kFrontBytes, front.begin());
  const std::size_t front_size = std::min(LLVMFuzzerMutate(front.data(), kFrontBytes, front.size()), max_size);
  const std::size_t rest = std::min(size - kFrontBytes, max_size - front_size);
  std::memmove(data + front_size, data + kFrontBytes, rest);
  std::memcpy(data, front.data(), front_size);
  return front_size + rest;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::PrepareInput(kName, data, size, kHeapBytes);
  const int exit_code = platform::RunProgram(&load_picture);
  // A file too short for its 2-byte header is a read error; nothing else may stop
  // the program.
  if (exit_code != 0 && exit_code != platform::kReadError) {
    fuzz::Fail("unexpected run-time error " + std::to_string(exit_code));
  }
  return 0;
}
