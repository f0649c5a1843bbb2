// Rendering one chunk (ten glyphs onto the canvas, then the canvas captured)
// against copying the same 2 x 10240 bytes with memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/bench_machine.h"
#include "bench/paired_reporter.h"
#include "gfx/pages.h"
#include "intro/chunk_renderer.h"
#include "platform/heap.h"

namespace bench {
namespace {

constexpr int kCanvasBytes = intro::kChunkWidth * intro::kChunkHeight;  // 10240

// Every chunk the loop renders: lines 1 to 18, positions 1, 11, 21, 31, 41.
struct ChunkCursor {
  std::int16_t line = 1;
  std::int16_t pos = 1;
  void advance() {
    pos = static_cast<std::int16_t>(pos + intro::kChunkCharacters);
    if (pos > intro::kLineLength) {
      pos = 1;
      line = static_cast<std::int16_t>(line % intro::kMessageLines + 1);
    }
  }
};

void render_chunk(benchmark::State& state) {
  std::string error;
  if (!StartIntroMachine(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  ChunkCursor cursor;
  for (auto _ : state) {
    gfx::ImageBlock* chunk = nullptr;
    intro::RenderChunk(cursor.line, cursor.pos, chunk);
    benchmark::DoNotOptimize(chunk);
    platform::ReleaseHeapTo(chunk);
    cursor.advance();
  }
}

// The glyph rows onto the canvas (10240 bytes in one copy) and the canvas into a
// heap block (10240 bytes in one copy), with the same allocation and release.
void render_chunk_reference(benchmark::State& state) {
  std::string error;
  if (!StartIntroMachine(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const gfx::ImageBlock* glyph = intro::GlyphTable()[0];
  std::uint8_t* const canvas = gfx::Page(2);
  static std::uint8_t glyph_rows[kCanvasBytes];
  for (int i = 0; i < intro::kChunkCharacters; ++i) std::memcpy(glyph_rows + i * 1024, glyph->pixels(), 1024);
  for (auto _ : state) {
    std::memcpy(canvas, glyph_rows, kCanvasBytes);
    auto* chunk = static_cast<gfx::ImageBlock*>(platform::HeapAlloc(intro::kChunkBytes));
    std::memcpy(chunk->pixels(), canvas, kCanvasBytes);
    benchmark::DoNotOptimize(chunk);
    benchmark::ClobberMemory();
    platform::ReleaseHeapTo(chunk);
  }
}

const bool kRegistered = (RegisterPair("render_chunk", render_chunk, render_chunk_reference), true);

}  // namespace
}  // namespace bench
