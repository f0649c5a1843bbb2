#include "hosts/headless/headless_host.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "hosts/shared/data_directory.h"
#include "hosts/shared/host_run.h"
#include "hosts/shared/scancode_set1.h"
#include "platform/dos_file.h"
#include "platform/frame_clock.h"
#include "hosts/headless/capture_options.h"
#include "hosts/headless/gif_capture.h"
#include "hosts/headless/keymap_listing.h"
#include "hosts/headless/png_shot.h"
#include "platform/host.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/text_console.h"
#include "platform/video_bios.h"

namespace hosts::headless {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUsageExitCode = 64;
constexpr std::uint32_t kDefaultGifFrames = 140;  // two seconds

class HeadlessHost final : public platform::Host {
 public:
  explicit HeadlessHost(const CaptureOptions& options)
      : options_(options), gif_to_(options.gif_to.value_or(options.gif_from + kDefaultGifFrames - 1)) {
    for (const ShotAt& shot : options.shots) shots_.emplace(shot.frame, shot.file);
    for (const KeyAt& key : options.keys) keys_.emplace(key.frame, key.bytes);
  }

  void FramePoint(std::uint32_t frame) override {
    const Clock::time_point now = Clock::now();
    if (frame == 0) loop_start_ = now;
    last_frame_ = now;
    frames_ = frame;
    auto [first, last] = shots_.equal_range(frame);
    for (auto it = first; it != last; ++it) {
      std::string error;
      if (!WriteIndexedPng(it->second, platform::FrameBuffer(), platform::DacRegisters(), error)) {
        std::cerr << "zeltogram-capture: " << error << '\n';
      }
    }
    shots_.erase(first, last);
    if (gif_ && frame >= options_.gif_from && frame <= gif_to_) gif_->Offer(platform::FrameBuffer(), platform::DacRegisters());
    capture_time_ += Clock::now() - now;

    auto [kfirst, klast] = keys_.equal_range(frame);
    for (auto it = kfirst; it != klast; ++it) platform::QueueKeyboardBytes(it->second);
    keys_.erase(kfirst, klast);
    if (frame == options_.frames) {
      const std::uint8_t esc[] = {kEscMake};
      platform::QueueKeyboardBytes(esc);
    }
  }

  // Starts the GIF, if one was asked for; false when its file cannot be written.
  bool OpenGif(std::string& error) {
    if (!options_.gif) return true;
    gif_ = std::make_unique<GifCapture>();
    return gif_->Open(*options_.gif, error);
  }

  void Finish() {
    for (const auto& [frame, file] : shots_) {
      std::cerr << "zeltogram-capture: frame point " << frame << " was never reached; " << file
                << " not written\n";
    }
    if (!gif_) return;
    if (frames_ < gif_to_) {
      std::cerr << "zeltogram-capture: the intro ended at frame point " << frames_ << ", before --gif-to "
                << gif_to_ << "; the GIF ends there\n";
    }
    std::string error;
    if (!gif_->Close(error)) std::cerr << "zeltogram-capture: " << error << '\n';
  }

  double FramesPerSecond() const {
    if (frames_ == 0) return 0.0;
    const double seconds = std::chrono::duration<double>(last_frame_ - loop_start_ - capture_time_).count();
    return seconds > 0 ? frames_ / seconds : 0.0;
  }

 private:
  const CaptureOptions& options_;
  std::multimap<std::uint32_t, std::string> shots_;
  std::multimap<std::uint32_t, std::vector<std::uint8_t>> keys_;
  Clock::time_point loop_start_{};
  Clock::time_point last_frame_{};
  Clock::duration capture_time_{};
  std::uint32_t frames_ = 0;
  std::uint32_t gif_to_;
  std::unique_ptr<GifCapture> gif_;
};

bool write_text_screen(const std::string& path) {
  std::ofstream out(path);
  for (int row = 0; row < platform::kTextRows; ++row) out << platform::TextScreenRow(row) << '\n';
  return static_cast<bool>(out);
}

}  // namespace

int RunCapture(int argc, const char* const* argv, int (*program)()) {
  std::string error;
  const std::optional<CaptureOptions> parsed = ParseCaptureOptions(argc, argv, error);
  if (!parsed) {
    std::cerr << "zeltogram-capture: " << error << '\n';
    return kUsageExitCode;
  }
  const CaptureOptions& options = *parsed;
  if (options.help) {
    std::cout << CaptureUsage();
    return 0;
  }

  if (options.keymap) {
    PrintKeymap(std::cout);
    return 0;
  }

  HeadlessHost host(options);
  if (!host.OpenGif(error)) {
    std::cerr << "zeltogram-capture: " << error << '\n';
    return kUsageExitCode;
  }
  const int exit_code = RunOnHost(host, program, {.heap_size = options.heap_size},
                                  options.dir ? *options.dir : DefaultDosDirectory());
  host.Finish();
  if (options.text && !write_text_screen(*options.text)) {
    std::cerr << "zeltogram-capture: cannot write " << *options.text << '\n';
  }
  if (options.stats) {
    const platform::TextCursor cursor = platform::TextScreenCursor();
    char mode[3];
    std::snprintf(mode, sizeof mode, "%02X", platform::BiosVideoMode());
    std::cerr << "exit=" << exit_code << '\n'
              << "video_mode=" << mode << '\n'
              << "cursor=" << cursor.row << ',' << cursor.column << '\n'
              << "vector9_restored=" << (platform::GetInterruptVector(platform::kKeyboardVector) == &platform::BiosKeyboardInterrupt ? 1 : 0) << '\n'
              << "frames=" << platform::FramesDrawn() << '\n'
              << "fps=" << static_cast<long long>(host.FramesPerSecond() + 0.5) << '\n'
              << "dir=" << AbsoluteDirectory(platform::CurrentDirectory()) << '\n';
  }
  return exit_code;
}

}  // namespace hosts::headless
