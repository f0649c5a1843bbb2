// Fuzzes LoadImageList with the input as the font file, loaded into a table of
// the font's 41 slots, then renders a chunk of every message line from whatever
// was loaded. A run-time error is a fair end; a sanitizer report or a broken
// promise of the loader's header is a crash.
#include <array>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "gfx/image_block.h"
#include "gfx/image_list.h"
#include "gfx/pages.h"
#include "intro/chunk_renderer.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/run_time.h"

namespace {

constexpr const char* kName = "fnt.gfx";
// Small enough that the memory test fails for records the fuzzer can reach, with
// a hole below the top so that the total of the free areas is more than the
// largest of them.
constexpr std::uint32_t kHeapBytes = 256 * 1024;
constexpr std::uint16_t kHoleBytes = 4096;

// A global, so that the sanitizer guards its ends; slots the load must not write
// keep the sentinel.
std::array<gfx::ImageBlock*, intro::kGlyphCount> table;
gfx::ImageBlock* const kUnwritten = reinterpret_cast<gfx::ImageBlock*>(&table);

void check_load(std::int16_t result) {
  if (result != -1 && result != 0 && result != platform::kReadError) {
    fuzz::Fail("unknown result " + std::to_string(result));
  }
  const std::int16_t count = gfx::ImageCount();
  if (count < 0 || count > static_cast<std::int16_t>(table.size())) fuzz::Fail("ImageCount out of range");
  for (std::size_t i = 0; i < table.size(); ++i) {
    gfx::ImageBlock* image = table[i];
    if (static_cast<std::int16_t>(i) >= count) {
      if (image != kUnwritten) fuzz::Fail("a slot past ImageCount was written");
      continue;
    }
    if (image == nullptr || image == kUnwritten) fuzz::Fail("a counted slot holds no block");
    if (!platform::HeapContains(image, gfx::ImageSize(image->width, image->height))) {
      fuzz::Fail("a stored block does not lie in the heap");
    }
  }
  if (platform::OpenFileCount() != 0) fuzz::Fail("LoadImageList left the file open");
  if (const std::string fault = platform::HeapCheck(); !fault.empty()) fuzz::Fail("heap: " + fault);
}

void load_font() {
  gfx::InitGraphics();
  void* hole = platform::HeapAlloc(kHoleBytes);
  platform::HeapAlloc(8);
  platform::HeapFree(hole, kHoleBytes);
  table.fill(kUnwritten);

  check_load(gfx::LoadImageList(kName, table.data(), table.size()));

  intro::GlyphSlots& glyphs = intro::GlyphTable();
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = table[i] == kUnwritten ? nullptr : table[i];
  gfx::InitPages(2);
  for (std::int16_t line = 1; line <= intro::kMessageLines; ++line) {
    gfx::ImageBlock* chunk = nullptr;
    intro::RenderChunk(line, 1, chunk);
    platform::ReleaseHeapTo(chunk);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::PrepareInput(kName, data, size, kHeapBytes);
  const int exit_code = platform::RunProgram(&load_font);
  // A full heap may stop the program with 203 (no single free area large enough,
  // or no room for a chunk); nothing else may.
  if (exit_code != 0 && exit_code != platform::kHeapOverflow) {
    fuzz::Fail("unexpected run-time error " + std::to_string(exit_code));
  }
  return 0;
}
