// The hosts' shared conversion of the frame to RGBA (DacColours brought up to
// date with the DAC, then every pixel looked up) on frames whose palette changes
// every time, as in the scroll loop, against the floor of any conversion: the same
// palette loaded, then the 256,000 bytes of the RGBA frame written with memset.
// Before timing, the conversion's pixels are compared with pixels made the
// plainest way, so one that gives wrong or stale colours fails the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/paired_reporter.h"
#include "hosts/shared/frame_convert.h"
#include "platform/machine.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace bench {
namespace {

constexpr int kFramePixels = hosts::kFrameWidth * hosts::kFrameHeight;

// The loop turns a run of 56 entries one place a frame, so its frames show 56
// palettes in turn.
constexpr int kPalettes = 56;
constexpr int kRunFirst = 167;

struct Workspace {
  std::array<platform::DacTable, kPalettes> dacs{};
  hosts::DacColours colours;
  hosts::RgbaTable plain_table{};
  std::vector<std::uint32_t> rgba = std::vector<std::uint32_t>(kFramePixels);
};

// A DAC of varied levels and its 56 turns of the run.
void make_palettes(Workspace& w) {
  platform::DacTable dac{};
  for (std::size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<std::uint8_t>((i * 5) & 0x3F);
  for (platform::DacTable& turned : w.dacs) {
    turned = dac;
    std::rotate(dac.begin() + kRunFirst * 3, dac.begin() + (kRunFirst + kPalettes - 1) * 3,
                dac.begin() + (kRunFirst + kPalettes) * 3);
  }
}

// One set of buffers for both sides, so that they read and write the same
// addresses and differ in their code only.
Workspace& workspace() {
  static const auto shared = [] {
    auto w = std::make_unique<Workspace>();
    make_palettes(*w);
    return w;
  }();
  return *shared;
}

// A fresh machine whose frame uses every colour.
void set_up() {
  platform::PowerOn();
  std::uint8_t* frame = platform::FrameBuffer();
  for (int i = 0; i < kFramePixels; ++i) frame[i] = static_cast<std::uint8_t>((i * 7 + i / 320) & 0xFF);
}

void load_palette(const Workspace& w, int palette) {
  platform::DacSetBlock(0, 256, w.dacs[static_cast<std::size_t>(palette)].data());
}

// The colour of each register written out here, not taken from the hosts: each
// 6-bit level v as the 8-bit (v << 2) | (v >> 4), red in the low byte, alpha opaque.
void plain_colours(const platform::DacTable& dac, hosts::RgbaTable& table) {
  for (int i = 0; i < 256; ++i) {
    std::uint32_t colour = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t v = dac[static_cast<std::size_t>(i * 3 + c)];
      colour |= ((v << 2) | (v >> 4)) << (8 * c);
    }
    table[static_cast<std::size_t>(i)] = colour;
  }
}

// What a host does at a frame point: the colours refreshed, the frame converted.
void shared_frame(Workspace& w, int palette) {
  load_palette(w, palette);
  w.colours.Refresh();
  hosts::ConvertFrame(platform::FrameBuffer(), w.colours.Rgba(), w.rgba.data());
}

// Each pixel looked up in that table.
void plain_frame(Workspace& w, int palette) {
  load_palette(w, palette);
  plain_colours(platform::DacRegisters(), w.plain_table);
  const std::uint8_t* frame = platform::FrameBuffer();
  for (int i = 0; i < kFramePixels; ++i) w.rgba[static_cast<std::size_t>(i)] = w.plain_table[frame[i]];
}

bool same_pixels(benchmark::State& state, Workspace& w) {
  for (int palette = 0; palette < kPalettes; ++palette) {
    plain_frame(w, palette);
    const std::vector<std::uint32_t> plain = w.rgba;
    shared_frame(w, palette);
    if (w.rgba != plain) {
      state.SkipWithError("the shared conversion gives other colours than the plain one");
      return false;
    }
  }
  return true;
}

void frame_convert(benchmark::State& state) {
  Workspace& w = workspace();
  set_up();
  w.colours.Invalidate();
  if (!same_pixels(state, w)) return;
  int palette = 0;
  for (auto _ : state) {
    shared_frame(w, palette);
    palette = (palette + 1) % kPalettes;
    benchmark::DoNotOptimize(w.rgba.data());
    benchmark::ClobberMemory();
  }
}

void frame_convert_reference(benchmark::State& state) {
  Workspace& w = workspace();
  set_up();
  int palette = 0;
  for (auto _ : state) {
    load_palette(w, palette);
    std::memset(w.rgba.data(), palette, w.rgba.size() * sizeof(std::uint32_t));
    palette = (palette + 1) % kPalettes;
    benchmark::DoNotOptimize(w.rgba.data());
    benchmark::ClobberMemory();
  }
}

const bool kRegistered = (RegisterPair("frame_convert", frame_convert, frame_convert_reference), true);

}  // namespace
}  // namespace bench
