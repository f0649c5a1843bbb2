// One frame of the scroll loop against copying the same bytes with memcpy.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>

#include "bench/bench_machine.h"
#include "bench/paired_reporter.h"
#include "gfx/image_block.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
#include "intro/chunk_renderer.h"
#include "intro/scroll_loop.h"
#include "pcx/pcx_loader.h"

namespace bench {
namespace {

// A frame in the second half of a chunk: the current chunk's columns 100 to 319
// land in screen columns 0 to 219, the next chunk's columns 0 to 99 in 220 to 319.
constexpr std::int16_t kScrollX = -100;
constexpr std::int16_t kNextX = kScrollX + intro::kChunkWidth;
constexpr int kCurrentColumns = intro::kChunkWidth + kScrollX;  // 220
constexpr int kNextColumns = intro::kChunkWidth - kNextX;        // 100

struct Chunks {
  gfx::ImageBlock* current = nullptr;
  gfx::ImageBlock* next = nullptr;
};

// The picture on the screen and its palette in CurrentPalette and the DAC, as
// when the loop starts; two chunks of real text.
bool set_up(benchmark::State& state, Chunks& chunks) {
  std::string error;
  if (!StartIntroMachine(error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  if (pcx::LoadPcx("zelto1.gfx") != pcx::kPcxLoaded) {
    state.SkipWithError("cannot load zelto1.gfx");
    return false;
  }
  gfx::SetPalette(gfx::CurrentPalette());
  intro::RenderChunk(5, 11, chunks.current);
  intro::RenderChunk(5, 21, chunks.next);
  return true;
}

void scroll_frame(benchmark::State& state) {
  Chunks chunks;
  if (!set_up(state, chunks)) return;
  for (auto _ : state) {
    gfx::PutImage(kScrollX, intro::kBandTop, chunks.current, false);
    gfx::PutImage(kNextX, intro::kBandTop, chunks.next, false);
    gfx::RotatePalette(gfx::CurrentPalette(), intro::kCycleFirst, intro::kCycleCount, true);
    gfx::SetPalette(gfx::CurrentPalette());
    benchmark::ClobberMemory();
  }
}

// The bytes the frame moves, row by row as PutImage moves them (64 pieces of 220
// and 100 bytes, 10240 in all), plus the 768 palette bytes in one copy.
void scroll_frame_reference(benchmark::State& state) {
  Chunks chunks;
  if (!set_up(state, chunks)) return;
  static std::array<std::uint8_t, 768> registers;
  std::uint8_t* const band = gfx::Page(1) + intro::kBandTop * gfx::kScreenWidth;
  for (auto _ : state) {
    const std::uint8_t* src = chunks.current->pixels() + (intro::kChunkWidth - kCurrentColumns);
    std::uint8_t* dst = band;
    for (int row = 0; row < intro::kChunkHeight; ++row) {
      std::memcpy(dst, src, kCurrentColumns);
      src += intro::kChunkWidth;
      dst += gfx::kScreenWidth;
    }
    src = chunks.next->pixels();
    dst = band + kNextX;
    for (int row = 0; row < intro::kChunkHeight; ++row) {
      std::memcpy(dst, src, kNextColumns);
      src += intro::kChunkWidth;
      dst += gfx::kScreenWidth;
    }
    std::memcpy(registers.data(), gfx::CurrentPalette().data(), registers.size());
    benchmark::ClobberMemory();
  }
}

const bool kRegistered = (RegisterPair("scroll_frame", scroll_frame, scroll_frame_reference, 2.0), true);

}  // namespace
}  // namespace bench
