// The terminal host's renderer on a frame of the scroll loop, where only the band
// of rows 25 to 56 changed since the last frame, against one table lookup per
// pixel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_lookup.h"
#include "bench/paired_reporter.h"
#include "platform/terminal/terminal_renderer.h"

namespace bench {
namespace {

// A large terminal window; the box is then 133 x 50 cells, 2 to 3 pixels a half
// cell each way.
constexpr int kColumns = 160;
constexpr int kRows = 50;
constexpr int kBandFirstByte = 25 * platform::kFrameWidth;
constexpr int kBandBytes = 32 * platform::kFrameWidth;

void terminal_frame(benchmark::State& state) {
  // Two frames alike but for the band, where the text stands one column apart.
  const auto a = std::make_unique<TestFrame>();
  const auto b = std::make_unique<TestFrame>();
  std::memmove(b->pixels + kBandFirstByte, a->pixels + kBandFirstByte + 1, kBandBytes - 1);
  platform::terminal::TerminalRenderer renderer;
  std::string out;
  renderer.Render(a->pixels, a->dac, kColumns, kRows, out);
  bool odd = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    odd = !odd;
    renderer.Render(odd ? b->pixels : a->pixels, a->dac, kColumns, kRows, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["out_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void terminal_frame_reference(benchmark::State& state) {
  const auto frame = std::make_unique<TestFrame>();
  platform::RgbaTable table{};
  platform::ExpandDac(frame->dac, table);
  std::vector<std::uint32_t> rgba(kFramePixels);
  for (auto _ : state) {
    LookUpFrame(frame->pixels, table.data(), rgba.data());
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
}

const bool registered = (RegisterPair("terminal_frame", terminal_frame, terminal_frame_reference), true);

}  // namespace
}  // namespace bench
