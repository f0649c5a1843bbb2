#include "hosts/web/web_host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/shared/frame_shot.h"
#include "hosts/shared/host_run.h"
#include "platform/host.h"
#include "hosts/shared/key_path.h"
#include "hosts/shared/screenshot.h"
#include "hosts/shared/text_screen_picture.h"
#include "platform/text_console.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"
#include "hosts/web/page_bindings.h"
#include "hosts/web/refresh_pacing.h"

namespace hosts::web {
namespace {

// Where the page's embedded data files are mounted.
// Unpaced, the loop still lets the browser in this often, to show a frame and take
// the keys.
constexpr double kUnpacedYieldMs = 100.0;

class PageHost final : public platform::Host {
 public:
  explicit PageHost(const PageOptions& options) : options_(options) {}

  void VideoModeChanged(std::uint8_t mode) override {
    if (mode == platform::kGraphicsMode) {
      ShowVideoMode(mode, true);
      Present();  // the cleared screen, until the first frame point
    } else if (platform::IsTextMode(mode)) {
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
    PumpKeys(frame);
    if (options_.frames != 0 && frame == options_.frames) keys_.PressEscape();
    keys_.Deliver();
    status_.frames = frame;
    status_.refresh_hz = pacer_.RefreshHz();
    status_.refreshes_per_frame = options_.exact_pace ? 0 : pacer_.RefreshesPerFrame();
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
    colours_.Refresh();
    ConvertFrame(platform::FrameBuffer(), colours_.Rgba(), rgba_.data());
    DrawFrame(rgba_.data());
  }

  // One refresh of the display: the browser shows the canvas and runs its events.
  void Yield() {
    const double before = Now();
    pacer_.Refreshed(WaitForRefresh());
    last_yield_ms_ = Now();
    waited_ms_ += last_yield_ms_ - before;
  }

  // ?pace=exact keeps the VGA's clock on any display: each refresh shows the frame
  // that is due, as below 59 Hz.
  void Pace() {
    const int refreshes = options_.exact_pace ? 0 : pacer_.RefreshesPerFrame();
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

  // The page's key events since the last frame point, to the keyboard.
  // F12 is the page's own: it keeps the frame on screen, and the keyboard never
  // sees it.
  void PumpKeys(std::uint32_t frame) {
    for (int event = NextKeyEvent(); event != kNoKeyEvent; event = NextKeyEvent()) {
      const auto usage = static_cast<std::uint16_t>(event & 0xFF);
      if (usage == kScreenshotUsage) {
        if ((event & kKeyDownBit) != 0 && (event & kKeyRepeatBit) == 0) OfferShots(frame);
      } else if ((event & kKeyDownBit) != 0) {
        keys_.KeyDown(usage, (event & kKeyRepeatBit) != 0);
      } else {
        keys_.KeyUp(usage);
      }
    }
  }

  // The frame on screen as the two files the native hosts keep, offered as
  // downloads: the colours are the frame's, refreshed by its Present.
  void OfferShots(std::uint32_t frame) {
    const std::string stem = "zeltogram-frame-" + std::to_string(frame);
    const std::pair<ShotKind, std::string> shots[] = {{ShotKind::kRaw, stem + ".png"},
                                                      {ShotKind::kBlocks, stem + "-1600x1200.png"}};
    for (const auto& [kind, name] : shots) {
      std::vector<std::uint8_t> png;
      std::string error;
      const auto sink = [&png](const std::uint8_t* data, std::size_t size) { png.insert(png.end(), data, data + size); };
      if (EncodeShot(kind, platform::FrameBuffer(), colours_.Palette(), sink, error)) {
        OfferDownload(name, png.data(), png.size());
      } else {
        LogConsole("zeltogram: frame " + std::to_string(frame) + " not kept: " + error + "\n");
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
    ShowTextDots(DrawTextDots(CurrentTextScreen(), BuiltInConsoleFont()));
  }

  const PageOptions options_;
  DacColours colours_;
  std::vector<std::uint32_t> rgba_ = std::vector<std::uint32_t>(kFrameWidth * kFrameHeight);
  RefreshPacer pacer_;
  bool clocked_ = false;
  KeyPath keys_;
  double loop_start_ms_ = 0;
  double last_yield_ms_ = 0;
  double waited_ms_ = 0;
  PageStatus status_;
};

}  // namespace

int RunPage(const ProgramRun& run) {
  const PageOptions options = ReadPageOptions();
  PageHost host(options);
  platform::MachineConfig config;
  if (options.heap_size != 0) config.heap_size = options.heap_size;
  return RunOnHost(host, run, config);
}

}  // namespace hosts::web
