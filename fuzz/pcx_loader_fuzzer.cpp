// Fuzzes LoadPcx with the input as the picture file, decoded onto the screen.
// A run-time error is a fair end; a sanitizer report or a broken promise of the
// loader's header is a crash.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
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
