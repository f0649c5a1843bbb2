// The scroll loop's own frame step, at every column a chunk passes, against
// copying the same row pieces and palette bytes with memcpy.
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
#include "keyboard/keyboard.h"
#include "pcx/pcx_loader.h"
#include "platform/frame_clock.h"
#include "support/exit_chain.h"

namespace bench {
namespace {

// A chunk enters at column 319 and the loop moves on to the next after the frame
// at -318: one iteration is these 638 frames.
constexpr int kChunkFrames = intro::kPassStartX - intro::kLastX;

struct Chunks {
  gfx::ImageBlock* current = nullptr;
  gfx::ImageBlock* next = nullptr;
};

// The picture on the screen and its palette in CurrentPalette and the DAC, as
// when the loop starts; two chunks of real text; the keyboard started, so that
// the polls see no key down.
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
  support::InitExitChain();
  keyboard::InitKeyboard();
  return true;
}

// One piece of a chunk, 32 rows of the same width, each in one call of the C
// library's memcpy. Kept out of the caller's sight: given the bounds of the width,
// GCC expands the copy into REP MOVSQ, which starts too slowly for rows this short.
[[gnu::noipa]] void copy_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t columns) {
  for (int row = 0; row < intro::kChunkHeight; ++row) {
    std::memcpy(dst, src, columns);
    src += intro::kChunkWidth;
    dst += gfx::kScreenWidth;
  }
}

// Time per frame beside the time per chunk.
void count_frames(benchmark::State& state) {
  state.counters["frame"] = benchmark::Counter(kChunkFrames, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

// Each frame whole, as the loop runs it: the key poll, the chunks, the palette
// turned and loaded, the frame point, the step and the second poll.
void scroll_frame(benchmark::State& state) {
  Chunks chunks;
  if (!set_up(state, chunks)) return;
  for (auto _ : state) {
    const std::uint32_t drawn = platform::FramesDrawn();
    intro::SetChunkPair(chunks.current, chunks.next, intro::kPassStartX);
    while (intro::RunScrollFrame()) {}
    if (platform::FramesDrawn() - drawn != kChunkFrames) {
      state.SkipWithError("the frame step did not draw every frame of the chunk");
      return;
    }
    benchmark::ClobberMemory();
  }
  count_frames(state);
}

// The bytes those frames move, row by row as PutImage moves them: at column x >= 0
// 32 pieces of 320 - x bytes, at x < 0 32 of 320 + x and 32 of -x; after each
// frame's pieces the 768 palette bytes in one copy.
void scroll_frame_reference(benchmark::State& state) {
  Chunks chunks;
  if (!set_up(state, chunks)) return;
  static std::array<std::uint8_t, 768> registers;
  std::uint8_t* const band = gfx::Page(1) + intro::kBandTop * gfx::kScreenWidth;
  for (auto _ : state) {
    for (int x = intro::kPassStartX; x > intro::kLastX; --x) {
      if (x >= 0) {
        copy_rows(chunks.current->pixels(), band + x, static_cast<std::size_t>(intro::kChunkWidth - x));
      } else {
        copy_rows(chunks.current->pixels() - x, band, static_cast<std::size_t>(intro::kChunkWidth + x));
        copy_rows(chunks.next->pixels(), band + intro::kChunkWidth + x, static_cast<std::size_t>(-x));
      }
      std::memcpy(registers.data(), gfx::CurrentPalette().data(), registers.size());
      benchmark::ClobberMemory();
    }
  }
  count_frames(state);
}

const bool kRegistered = (RegisterPair("scroll_frame", scroll_frame, scroll_frame_reference, 2.0), true);

}  // namespace
}  // namespace bench
