// The terminal host's renderer on a frame of the scroll loop in which only the
// band changed since the last one (the text one column further left, the palette
// as it was), against one table lookup per pixel.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "bench/frame_lookup.h"
#include "bench/paired_reporter.h"
#include "gfx/image_block.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
#include "intro/chunk_renderer.h"
#include "intro/scroll_loop.h"
#include "pcx/pcx_loader.h"
#include "hosts/terminal/terminal_renderer.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace bench {
namespace {

// A large terminal window: the box is then 133 x 50 cells, 2 to 3 pixels a half
// cell each way.
constexpr int kColumns = 160;
constexpr int kRows = 50;

struct TwoFrames {
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
  platform::DacTable dac{};
};

// The picture with the text in the band at column -100 and then at -101, as two
// frames of the loop show it.
bool two_frames(benchmark::State& state, TwoFrames& frames) {
  std::string error;
  if (!StartIntroMachine(error) || pcx::LoadPcx("zelto1.gfx") != pcx::kPcxLoaded) {
    state.SkipWithError(error.empty() ? "cannot load zelto1.gfx" : error.c_str());
    return false;
  }
  gfx::SetPalette(gfx::CurrentPalette());
  frames.dac = platform::DacRegisters();
  gfx::ImageBlock* current = nullptr;
  gfx::ImageBlock* next = nullptr;
  intro::RenderChunk(5, 11, current);
  intro::RenderChunk(5, 21, next);
  const std::uint8_t* screen = platform::FrameBuffer();
  for (std::vector<std::uint8_t>* frame : {&frames.before, &frames.after}) {
    const auto x = static_cast<std::int16_t>(frame == &frames.before ? -100 : -101);
    gfx::PutImage(x, intro::kBandTop, current, false);
    gfx::PutImage(static_cast<std::int16_t>(x + intro::kChunkWidth), intro::kBandTop, next, false);
    frame->assign(screen, screen + kFramePixels);
  }
  return true;
}

void terminal_frame(benchmark::State& state) {
  TwoFrames frames;
  if (!two_frames(state, frames)) return;
  hosts::terminal::TerminalRenderer renderer;
  std::string out;
  renderer.Render(frames.before.data(), frames.dac, kColumns, kRows, out);
  bool after = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    after = !after;
    renderer.Render((after ? frames.after : frames.before).data(), frames.dac, kColumns, kRows, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["out_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void terminal_frame_reference(benchmark::State& state) {
  TwoFrames frames;
  if (!two_frames(state, frames)) return;
  hosts::RgbaTable table{};
  hosts::ExpandDac(frames.dac, table);
  std::vector<std::uint32_t> rgba(kFramePixels);
  for (auto _ : state) {
    LookUpFrame(frames.after.data(), table.data(), rgba.data());
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
}

const bool kRegistered = (RegisterPair("terminal_frame", terminal_frame, terminal_frame_reference), true);

}  // namespace
}  // namespace bench
