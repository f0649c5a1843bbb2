// Rendering one chunk (ten glyphs onto the canvas, then the canvas captured)
// against copying the same rows with memcpy, one copy a row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "bench/paired_reporter.h"
#include "gfx/pages.h"
#include "intro/chunk_renderer.h"
#include "platform/heap.h"

namespace bench {
namespace {

constexpr int kGlyphSize = 32;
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

using ChunkGlyphs = std::array<const std::uint8_t*, intro::kChunkCharacters>;

// A chunk of the message and the pixels of its ten glyphs.
struct ChunkText {
  ChunkCursor at;
  ChunkGlyphs glyphs{};
};

// The same bytes row by row, each row in one copy: the ten glyphs onto the canvas
// (320 rows of 32 bytes, from the glyphs' own addresses), then the canvas into a
// new heap block (32 rows of 320).
gfx::ImageBlock* plain_chunk(const ChunkGlyphs& glyphs) {
  std::uint8_t* const canvas = gfx::Page(2);
  for (int k = 0; k < intro::kChunkCharacters; ++k) {
    const std::uint8_t* src = glyphs[static_cast<std::size_t>(k)];
    std::uint8_t* dst = canvas + k * kGlyphSize;
    for (int row = 0; row < kGlyphSize; ++row) {
      std::memcpy(dst, src, kGlyphSize);
      src += kGlyphSize;
      dst += gfx::kScreenWidth;
    }
  }
  auto* chunk = static_cast<gfx::ImageBlock*>(platform::HeapAlloc(intro::kChunkBytes));
  chunk->width = intro::kChunkWidth;
  chunk->height = intro::kChunkHeight;
  for (int row = 0; row < intro::kChunkHeight; ++row) {
    std::memcpy(chunk->pixels() + row * intro::kChunkWidth, canvas + row * gfx::kScreenWidth, intro::kChunkWidth);
  }
  return chunk;
}

// Those copies for the chunks in the figure's order, with the same allocation and
// release.
void render_chunk_reference(benchmark::State& state) {
  std::string error;
  if (!StartIntroMachine(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The glyphs of every chunk the figure renders, in its order, found beforehand.
  std::vector<ChunkText> chunks;
  ChunkCursor cursor;
  do {
    ChunkText& chunk = chunks.emplace_back();
    chunk.at = cursor;
    for (int k = 0; k < intro::kChunkCharacters; ++k) {
      std::uint16_t g = 0;
      intro::GlyphIndex(static_cast<std::uint8_t>(intro::MessageTable()[cursor.line - 1].at(cursor.pos + k)), g);
      const gfx::ImageBlock* glyph = intro::GlyphTable()[g];
      if (glyph == nullptr || glyph->width != kGlyphSize || glyph->height != kGlyphSize) {
        state.SkipWithError("a glyph of the message is not a 32 x 32 image");
        return;
      }
      chunk.glyphs[static_cast<std::size_t>(k)] = glyph->pixels();
    }
    cursor.advance();
  } while (cursor.line != 1 || cursor.pos != 1);
  // The reference must make the chunks that RenderChunk makes.
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    gfx::ImageBlock* rendered = nullptr;
    intro::RenderChunk(chunks[i].at.line, chunks[i].at.pos, rendered);
    const std::vector<std::uint8_t> expected(rendered->pixels(), rendered->pixels() + kCanvasBytes);
    platform::ReleaseHeapTo(rendered);
    std::memset(gfx::Page(2), 0xFF, kCanvasBytes);  // so that the canvas holds nothing of RenderChunk's
    gfx::ImageBlock* plain = plain_chunk(chunks[i].glyphs);
    const bool same = plain->width == intro::kChunkWidth && plain->height == intro::kChunkHeight &&
                      std::equal(expected.begin(), expected.end(), plain->pixels());
    platform::ReleaseHeapTo(plain);
    if (!same) {
      state.SkipWithError("the reference makes other chunks than RenderChunk");
      return;
    }
  }
  std::size_t next = 0;
  for (auto _ : state) {
    gfx::ImageBlock* chunk = plain_chunk(chunks[next].glyphs);
    next = (next + 1) % chunks.size();
    benchmark::DoNotOptimize(chunk);
    benchmark::ClobberMemory();
    platform::ReleaseHeapTo(chunk);
  }
}

const bool kRegistered = (RegisterPair("render_chunk", render_chunk, render_chunk_reference), true);

}  // namespace
}  // namespace bench
