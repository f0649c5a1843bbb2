// The terminal host's renderers on the frames the intro really draws while it
// plays: frames 700 to 979 of a headless run of the whole program, the text moving
// one column and palette entries 167 to 222 turning one place each frame. Each
// figure renders them in order, as the host would at 160 x 50 cells, and counts the
// bytes it would write; the reference looks every pixel of the same frames up in
// their palette, the least any renderer that reads the frame does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "bench/frame_lookup.h"
#include "bench/paired_reporter.h"
#include "hosts/shared/frame_convert.h"
#include "hosts/shared/host_run.h"
#include "hosts/shared/scancode_set1.h"
#include "hosts/terminal/terminal_renderer.h"
#include "intro/program.h"
#include "platform/host.h"
#include "platform/keyboard_controller.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace bench {
namespace {

constexpr int kColumns = 160;
constexpr int kRows = 50;
constexpr std::uint32_t kFirstFrame = 700;
constexpr std::uint32_t kFrameCount = 280;  // five turns of the 56 cycling entries

struct Frame {
  std::vector<std::uint8_t> pixels;
  platform::DacTable dac{};
};

// Keeps the frames of the run it is asked for, then holds Esc down so the program
// ends through its own shutdown; the closing lines go nowhere.
class RecordingHost final : public platform::Host {
 public:
  explicit RecordingHost(std::vector<Frame>& frames) : frames_(frames) {}

  void FramePoint(std::uint32_t frame) override {
    if (frame >= kFirstFrame && frame < kFirstFrame + kFrameCount) {
      const std::uint8_t* screen = platform::FrameBuffer();
      frames_.push_back({std::vector<std::uint8_t>(screen, screen + kFramePixels), platform::DacRegisters()});
    }
    if (frame == kFirstFrame + kFrameCount) {
      const std::uint8_t esc[] = {hosts::kEscMake};
      platform::QueueKeyboardBytes(esc);
    }
  }
  void ConsoleOutput(std::string_view) override {}
  void ConsoleCleared() override {}

 private:
  std::vector<Frame>& frames_;
};

const std::vector<Frame>& played_frames() {
  static const std::vector<Frame> frames = [] {
    std::vector<Frame> recorded;
    RecordingHost host(recorded);
    hosts::RunOnHost(host, {&intro::ProgramEntry, DataDirectory()});
    return recorded;
  }();
  return frames;
}

bool have_frames(benchmark::State& state) {
  if (played_frames().size() == kFrameCount) return true;
  state.SkipWithError(("the intro did not play to frame 979 from " + DataDirectory()).c_str());
  return false;
}

// The frames in order, each as the host hands it over: the DAC expanded afresh.
void render_played(benchmark::State& state, const hosts::terminal::PictureMode& mode,
                   const hosts::terminal::TerminalGeometry& geometry) {
  if (!have_frames(state)) return;
  const std::vector<Frame>& frames = played_frames();
  const auto renderer = hosts::terminal::MakeRenderer(mode, 256);
  hosts::Rgb8Palette palette{};
  std::string out;
  const auto render = [&](const Frame& frame) {
    out.clear();
    hosts::ExpandDac(frame.dac, palette);
    renderer->Render({.pixels = frame.pixels.data(), .palette = &palette, .palette_changed = true}, geometry, out);
  };
  render(frames.front());
  std::size_t next = 1;
  std::size_t bytes = 0;
  std::size_t rendered = 0;
  for (auto _ : state) {
    if (next == frames.size()) {
      // From the last frame back to the first is no step the intro takes: start over.
      state.PauseTiming();
      renderer->Invalidate();
      render(frames.front());
      next = 1;
      state.ResumeTiming();
    }
    render(frames[next++]);
    bytes += out.size();
    ++rendered;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(rendered > 0 ? static_cast<double>(bytes) / static_cast<double>(rendered) : 0.0);
}

using hosts::terminal::CellColours;
using hosts::terminal::PictureKind;

// tmux tells no cell size: cells are taken as twice as tall as wide.
constexpr hosts::terminal::TerminalGeometry kCells{.columns = kColumns, .rows = kRows};
// kitty's default font here: 9 x 18 pixels a cell.
constexpr hosts::terminal::TerminalGeometry kKittyCells{kColumns, kRows, 9, 18};
// xterm's default font: 6 x 13.
constexpr hosts::terminal::TerminalGeometry kXtermCells{kColumns, kRows, 6, 13};

void terminal_half_blocks(benchmark::State& state) {
  render_played(state, {PictureKind::kHalfBlocks, CellColours::kDirect}, kCells);
}
void terminal_half_blocks_256(benchmark::State& state) {
  render_played(state, {PictureKind::kHalfBlocks, CellColours::kXterm256}, kCells);
}
void terminal_spaces(benchmark::State& state) {
  render_played(state, {PictureKind::kSpaces, CellColours::kDirect}, kCells);
}
void terminal_kitty(benchmark::State& state) { render_played(state, {PictureKind::kKitty, CellColours::kDirect}, kKittyCells); }
void terminal_sixel(benchmark::State& state) { render_played(state, {PictureKind::kSixel, CellColours::kDirect}, kXtermCells); }

void terminal_reference(benchmark::State& state) {
  if (!have_frames(state)) return;
  const std::vector<Frame>& frames = played_frames();
  hosts::RgbaTable table{};
  std::vector<std::uint32_t> rgba(kFramePixels);
  std::size_t next = 0;
  for (auto _ : state) {
    const Frame& frame = frames[next];
    next = (next + 1) % frames.size();
    hosts::ExpandDac(frame.dac, table);
    LookUpFrame(frame.pixels.data(), table.data(), rgba.data());
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
}

const bool kRegistered = [] {
  RegisterPair("terminal_half_blocks", terminal_half_blocks, terminal_reference);
  RegisterPair("terminal_half_blocks_256", terminal_half_blocks_256, terminal_reference);
  RegisterPair("terminal_spaces", terminal_spaces, terminal_reference);
  RegisterPair("terminal_kitty", terminal_kitty, terminal_reference);
  RegisterPair("terminal_sixel", terminal_sixel, terminal_reference);
  return true;
}();

}  // namespace
}  // namespace bench
