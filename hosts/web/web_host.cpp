#include "hosts/web/web_host.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_file.h"
#include "hosts/shared/frame_convert.h"
#include "platform/host.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "hosts/shared/scancode_set1.h"
#include "platform/text_console.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"
#include "hosts/web/page_bindings.h"
#include "hosts/web/refresh_pacing.h"

namespace hosts::web {
namespace {

// Where the page's embedded data files are mounted.
constexpr char kDataDirectory[] = "/data";
constexpr std::uint8_t kEscMake = 0x01;
// Unpaced, the loop still lets the browser in this often, to show a frame and take
// the keys.
constexpr double kUnpacedYieldMs = 100.0;

bool is_text_mode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

class PageHost final : public platform::Host {
 public:
  explicit PageHost(const PageOptions& options) : options_(options) {}

  void VideoModeChanged(std::uint8_t mode) override {
    if (mode == platform::kGraphicsMode) {
      ShowVideoMode(mode, true);
      Present();  // the cleared screen, until the first frame point
    } else if (is_text_mode(mode)) {
      ShowVideoMode(mode, false);
    }
    ShowText();
  }

  void FramePoint(std::uint32_t frame) override {
    Present();
    if (frame == 0) {
      // The loading before frame point 0 is not the scroll's time.
      loop_start_ms_ = Now();
      waited_ms_ = 0;
      clocked_ = false;
    }
    if (options_.unpaced) {
      if (frame == 0 || Now() - last_yield_ms_ >= kUnpacedYieldMs) Yield();
    } else {
      Pace();
    }
    PumpKeys();
    if (options_.frames != 0 && frame == options_.frames) {
      const std::uint8_t esc[] = {kEscMake};
      platform::QueueKeyboardBytes(esc);
    }
    status_.frames = frame;
    status_.refresh_hz = pacer_.RefreshHz();
    status_.refreshes_per_frame = pacer_.RefreshesPerFrame();
    const double busy_ms = Now() - loop_start_ms_ - waited_ms_;
    status_.loop_fps = frame > 0 && busy_ms > 0 ? frame * 1000.0 / busy_ms : 0;
    PublishStatus(status_);
  }

  void ConsoleOutput(std::string_view text) override {
    LogConsole(text);
    ShowText();
  }

  void ConsoleCleared() override { ShowText(); }

  void ProgramEnded(int exit_code) override {
    ShowText();
    PublishEnd(exit_code);
  }

 private:
  void Present() {
    if (!colours_valid_ || platform::DacGeneration() != colours_generation_) {
      ExpandDac(platform::DacRegisters(), colours_);
      colours_generation_ = platform::DacGeneration();
      colours_valid_ = true;
    }
    ConvertFrame(platform::FrameBuffer(), colours_, rgba_.data());
    DrawFrame(rgba_.data());
  }

  // One refresh of the display: the browser shows the canvas and runs its events.
  void Yield() {
    const double before = Now();
    pacer_.Refreshed(WaitForRefresh());
    last_yield_ms_ = Now();
    waited_ms_ += last_yield_ms_ - before;
  }

  void Pace() {
    const int refreshes = pacer_.RefreshesPerFrame();
    if (refreshes > 0) {
      clocked_ = false;
      for (int i = 0; i < refreshes; ++i) Yield();
      return;
    }
    // Below 59 Hz the VGA's clock says when the next frame is due; the frames due
    // by one refresh are drawn in it and the last of them is seen.
    if (!clocked_) {
      pacer_.StartClock(Now());
      clocked_ = true;
    }
    while (!pacer_.ClockDue(Now())) Yield();
  }

  // The page's events come in a batch at each frame point, where the PC's keyboard
  // would have interrupted the loop at the moment of each one. A key let go of
  // within the same frame as it went down would so never be seen down; its release,
  // and every event after it, waits for the next frame point instead.
  void PumpKeys() {
    bool made = false;
    for (;;) {
      const int event = held_event_ != kNoKeyEvent ? std::exchange(held_event_, kNoKeyEvent) : NextKeyEvent();
      if (event == kNoKeyEvent) return;
      const bool down = (event & kKeyDownBit) != 0;
      if (!down && made) {
        held_event_ = event;
        return;
      }
      const Set1Key* key = FindSet1Key(static_cast<std::uint16_t>(event & 0xFF));
      if (key == nullptr) continue;
      if (down) {
        // The browser's auto-repeat stands in for the keyboard's typematic repeat,
        // which sends the make again; Pause and Print Screen send theirs once.
        if ((event & kKeyRepeatBit) != 0 && key->no_repeat) continue;
        platform::QueueKeyboardBytes(key->Make());
        made = true;
      } else if (!key->Break().empty()) {
        platform::QueueKeyboardBytes(key->Break());
      }
    }
  }

  void ShowText() {
    std::string rows;
    for (int row = 0; row < platform::kTextRows; ++row) {
      if (row > 0) rows += '\n';
      rows += platform::TextScreenRow(row);
    }
    ShowTextScreen(rows);
  }

  const PageOptions options_;
  RgbaTable colours_{};
  std::uint32_t colours_generation_ = 0;
  bool colours_valid_ = false;
  std::vector<std::uint32_t> rgba_ = std::vector<std::uint32_t>(kFrameWidth * kFrameHeight);
  RefreshPacer pacer_;
  bool clocked_ = false;
  int held_event_ = kNoKeyEvent;  // taken from the page, kept for the next frame point
  double loop_start_ms_ = 0;
  double last_yield_ms_ = 0;
  double waited_ms_ = 0;
  PageStatus status_;
};

}  // namespace

int RunPage(int (*program)()) {
  const PageOptions options = ReadPageOptions();
  PageHost host(options);
  platform::SetHost(&host);
  platform::MachineConfig config;
  if (options.heap_size != 0) config.heap_size = options.heap_size;
  PowerOn(config);
  platform::SetCurrentDirectory(kDataDirectory);
  const int exit_code = program();
  platform::SetHost(nullptr);
  return exit_code;
}

}  // namespace hosts::web
