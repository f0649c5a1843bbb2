// The window host's conversion of the indexed frame to RGBA, against one table
// lookup per pixel.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/frame_lookup.h"
#include "bench/paired_reporter.h"
#include "hosts/shared/frame_convert.h"

namespace bench {
namespace {

// What the window host does for a frame of the scroll loop, where the palette
// changes every frame: the DAC expanded, then the frame converted.
void window_frame(benchmark::State& state) {
  const auto frame = std::make_unique<TestFrame>();
  hosts::RgbaTable table{};
  std::vector<std::uint32_t> rgba(kFramePixels);
  for (auto _ : state) {
    hosts::ExpandDac(frame->dac, table);
    hosts::ConvertFrame(frame->pixels, table, rgba.data());
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
}

void window_frame_reference(benchmark::State& state) {
  const auto frame = std::make_unique<TestFrame>();
  hosts::RgbaTable table{};
  hosts::ExpandDac(frame->dac, table);
  std::vector<std::uint32_t> rgba(kFramePixels);
  for (auto _ : state) {
    LookUpFrame(frame->pixels, table.data(), rgba.data());
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
}

const bool kRegistered = (RegisterPair("window_frame", window_frame, window_frame_reference), true);

}  // namespace
}  // namespace bench
