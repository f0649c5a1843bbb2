// The terminal host's renderers on the frames the intro really draws while it
// plays: frames 700 to 979 of a headless run of the whole program, the text moving
// one column and palette entries 167 to 222 turning one place each frame. Each
// figure renders them in order, as the host would at 160 x 50 cells, and counts the
// bytes it would write; the reference reads the same frames and writes the same
// bytes the plainest way, the least any renderer does.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_machine.h"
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
constexpr int kFrameBytes = hosts::kFrameWidth * hosts::kFrameHeight;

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
      frames_.push_back({std::vector<std::uint8_t>(screen, screen + kFrameBytes), platform::DacRegisters()});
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

using hosts::terminal::CellColours;
using hosts::terminal::PictureKind;
using hosts::terminal::PictureMode;
using hosts::terminal::TerminalGeometry;

// tmux tells no cell size: cells are taken as twice as tall as wide.
constexpr TerminalGeometry kCells{.columns = kColumns, .rows = kRows};
// kitty's default font here: 9 x 18 pixels a cell.
constexpr TerminalGeometry kKittyCells{kColumns, kRows, 9, 18};
// xterm's default font: 6 x 13.
constexpr TerminalGeometry kXtermCells{kColumns, kRows, 6, 13};

struct Picture {
  const char* name;
  PictureMode mode;
  TerminalGeometry geometry;
};

constexpr Picture kPictures[] = {
    {"terminal_half_blocks", {PictureKind::kHalfBlocks, CellColours::kDirect}, kCells},
    {"terminal_half_blocks_256", {PictureKind::kHalfBlocks, CellColours::kXterm256}, kCells},
    {"terminal_half_blocks_16", {PictureKind::kHalfBlocks, CellColours::kAnsi16}, kCells},
    {"terminal_spaces", {PictureKind::kSpaces, CellColours::kDirect}, kCells},
    {"terminal_kitty", {PictureKind::kKitty, CellColours::kDirect}, kKittyCells},
    {"terminal_sixel", {PictureKind::kSixel, CellColours::kDirect}, kXtermCells},
    // What `xterm -ti vt340` shows in 80 x 24 cells.
    {"terminal_sixel_vt340", {PictureKind::kSixel, CellColours::kDirect}, {80, 24, 6, 13}},
};

// One renderer taking the frames in order, each as the host hands it over: the DAC
// expanded afresh. From the last frame back to the first is no step the intro
// takes: Restart draws the first again, as on a fresh terminal.
class PlayedRenderer {
 public:
  explicit PlayedRenderer(const Picture& picture)
      : renderer_(hosts::terminal::MakeRenderer(picture.mode, 256)), geometry_(picture.geometry) {}

  void Restart() {
    renderer_->Invalidate();
    Render(0);
  }
  void Render(std::size_t frame) {
    out_.clear();
    hosts::ExpandDac(played_frames()[frame].dac, palette_);
    renderer_->Render({.pixels = played_frames()[frame].pixels.data(), .palette = &palette_, .palette_changed = true},
                      geometry_, out_);
  }
  const std::string& Out() const { return out_; }

 private:
  std::unique_ptr<hosts::terminal::TerminalRenderer> renderer_;
  TerminalGeometry geometry_;
  hosts::Rgb8Palette palette_{};
  std::string out_;
};

void render_played(benchmark::State& state, const Picture& picture) {
  if (!have_frames(state)) return;
  const std::size_t count = played_frames().size();
  PlayedRenderer renderer(picture);
  renderer.Restart();
  std::size_t next = 1;
  std::size_t bytes = 0;
  std::size_t rendered = 0;
  for (auto _ : state) {
    if (next == count) {
      state.PauseTiming();
      renderer.Restart();
      next = 1;
      state.ResumeTiming();
    }
    renderer.Render(next++);
    bytes += renderer.Out().size();
    ++rendered;
    benchmark::DoNotOptimize(renderer.Out().data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(rendered > 0 ? static_cast<double>(bytes) / static_cast<double>(rendered) : 0.0);
}

// The floor of any renderer on the same frames: the DAC's 768 bytes taken, the
// frame compared row by row with the one before and the rows that differ kept (what
// tells a renderer what changed), and the bytes this renderer sent for the frame
// written out. What it sent is recorded once, in the figure's order.
const std::vector<std::string>& sent_bytes(std::size_t picture) {
  static std::array<std::vector<std::string>, std::size(kPictures)> recorded;
  std::vector<std::string>& sent = recorded[picture];
  if (sent.empty()) {
    sent.resize(played_frames().size());
    PlayedRenderer renderer(kPictures[picture]);
    renderer.Restart();
    for (std::size_t i = 1; i < sent.size(); ++i) {
      renderer.Render(i);
      sent[i] = renderer.Out();
    }
  }
  return sent;
}

void send_played(benchmark::State& state, std::size_t picture) {
  if (!have_frames(state)) return;
  const std::vector<Frame>& frames = played_frames();
  const std::vector<std::string>& sent = sent_bytes(picture);
  std::vector<std::uint8_t> shown = frames.front().pixels;
  platform::DacTable dac{};
  std::string out;
  std::size_t next = 1;
  for (auto _ : state) {
    if (next == frames.size()) {
      state.PauseTiming();
      shown = frames.front().pixels;
      next = 1;
      state.ResumeTiming();
    }
    const Frame& frame = frames[next];
    std::memcpy(dac.data(), frame.dac.data(), dac.size());
    for (int y = 0; y < hosts::kFrameHeight; ++y) {
      const std::uint8_t* row = frame.pixels.data() + y * hosts::kFrameWidth;
      std::uint8_t* kept = shown.data() + y * hosts::kFrameWidth;
      if (std::memcmp(row, kept, hosts::kFrameWidth) != 0) std::memcpy(kept, row, hosts::kFrameWidth);
    }
    out.clear();
    out.append(sent[next]);
    ++next;
    benchmark::DoNotOptimize(dac.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

template <std::size_t I>
void figure(benchmark::State& state) {
  render_played(state, kPictures[I]);
}
template <std::size_t I>
void reference(benchmark::State& state) {
  send_played(state, I);
}

template <std::size_t... I>
bool register_pairs(std::index_sequence<I...>) {
  (RegisterPair(kPictures[I].name, figure<I>, reference<I>), ...);
  return true;
}

const bool kRegistered = register_pairs(std::make_index_sequence<std::size(kPictures)>());

}  // namespace
}  // namespace bench
