// Fuzzes LoadImageList with the input as the font file, loaded into a table of
// the font's 41 slots, then renders from whatever was loaded the fewest chunks of
// the message that draw every loaded glyph it uses. A run-time error is a fair end; a
// sanitizer report or a broken promise of the loader's header is a crash.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "gfx/image_block.h"
#include "gfx/image_list.h"
#include "gfx/pages.h"
#include "intro/chunk_renderer.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"

namespace {

constexpr const char* kName = "fnt.gfx";
// Room for the intro's own font (41 blocks of 1032 bytes), page 2 and one chunk,
// so a good font is rendered; small enough that one record of 64 KB leaves less
// free memory than the largest record asks, so the memory test fails, AllocBlock
// yields null and a block larger than the top area ends in run-time error 203 for
// files of 64 KB and a few bytes. A hole below the top makes the total of the free
// areas more than the largest of them.
constexpr std::uint32_t kHeapBytes = 128 * 1024;
constexpr std::uint16_t kHoleBytes = 4096;

// A global, so that the sanitizer guards its ends; slots the load must not write
// keep the sentinel.
std::array<gfx::ImageBlock*, intro::kGlyphCount> table;
gfx::ImageBlock* const kUnwritten = reinterpret_cast<gfx::ImageBlock*>(&table);

using Chunk = std::pair<std::int16_t, std::int16_t>;  // line, first character
using Glyphs = std::bitset<intro::kGlyphCount>;

struct MessageChunk {
  Chunk chunk;
  Glyphs glyphs;  // those its characters draw
};

// Every chunk of the message with the glyphs it draws.
std::vector<MessageChunk> message_chunks() {
  std::vector<MessageChunk> all;
  for (std::int16_t line = 1; line <= intro::kMessageLines; ++line) {
    const auto& text = intro::MessageTable()[line - 1];
    for (std::int16_t pos = 1; pos + intro::kChunkCharacters - 1 <= intro::kLineLength; pos += intro::kChunkCharacters) {
      Glyphs glyphs;
      for (int k = 0; k < intro::kChunkCharacters; ++k) {
        std::uint16_t g = 0;
        intro::GlyphIndex(static_cast<std::uint8_t>(text.at(pos + k)), g);
        glyphs.set(g);
      }
      all.push_back({{line, pos}, glyphs});
    }
  }
  return all;
}

const std::vector<MessageChunk> kMessageChunks = message_chunks();

// Chunks taken greedily, each drawing the most of the wanted glyphs not drawn
// yet, until every wanted glyph the message uses is drawn; the first chunk when
// none is wanted.
std::vector<Chunk> covering_chunks(Glyphs wanted) {
  Glyphs used;
  for (const MessageChunk& c : kMessageChunks) used |= c.glyphs;
  wanted &= used;
  std::vector<Chunk> chosen;
  Glyphs drawn;
  while ((wanted & ~drawn).any()) {
    const MessageChunk* best = nullptr;
    std::size_t best_gain = 0;
    for (const MessageChunk& c : kMessageChunks) {
      const std::size_t gain = (c.glyphs & wanted & ~drawn).count();
      if (gain > best_gain) {
        best_gain = gain;
        best = &c;
      }
    }
    chosen.push_back(best->chunk);
    drawn |= best->glyphs;
  }
  if (chosen.empty()) chosen.push_back(kMessageChunks.front().chunk);
  return chosen;
}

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
  // Only the glyphs the load filled draw anything but colour 0; the chunks that
  // draw each of them once, with at least one chunk, whose cells are left empty
  // when nothing was loaded.
  Glyphs loaded;
  for (std::size_t i = 0; i < glyphs.size(); ++i) loaded[i] = glyphs[i] != nullptr;
  gfx::InitPages(2);
  for (const auto& [line, pos] : covering_chunks(loaded)) {
    gfx::ImageBlock* chunk = nullptr;
    intro::RenderChunk(line, pos, chunk);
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
