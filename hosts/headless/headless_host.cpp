#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "hosts/shared/command_line.h"
#include "hosts/shared/data_directory.h"
#include "hosts/shared/exit_codes.h"
#include "hosts/shared/frame_convert.h"
#include "hosts/shared/frame_shot.h"
#include "hosts/shared/host_run.h"
#include "hosts/shared/key_path.h"
#include "platform/dos_file.h"
#include "platform/frame_clock.h"
#include "hosts/headless/capture_options.h"
#include "hosts/headless/gif_capture.h"
#include "hosts/headless/keymap_listing.h"
#include "hosts/headless/output_file.h"
#include "hosts/headless/video_progress.h"
#include "hosts/headless/video_writer.h"
#include "platform/host.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/text_console.h"
#include "platform/video_bios.h"

namespace hosts::headless {
namespace {

using Clock = std::chrono::steady_clock;

void report(const std::string& message) { std::cerr << "zeltogram-capture: " << message << '\n'; }

// The shot of the frame into out, created before the run, committed when whole.
bool write_shot(OutputFile& out, ShotKind kind, const Rgb8Palette& colours, std::string& error) {
  // A failed write is kept by the file and reported by its Commit.
  const auto sink = [&out](const std::uint8_t* data, std::size_t size) { out.Write(data, size); };
  if (!EncodeShot(kind, platform::FrameBuffer(), colours, sink, error)) {
    error += ": " + out.Path();
    out.Abandon();
    return false;
  }
  return out.Commit(error);
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : ",", b);
    text += digits;
  }
  return text;
}

class HeadlessHost final : public platform::Host {
 public:
  HeadlessHost(const CaptureOptions& options, const std::optional<VideoFormat>& video_format)
      : options_(options),
        gif_to_(GifLastFrame(options)),
        video_format_(video_format),
        video_to_(options.video_to.value_or(options.frames)) {
    for (const KeyAt& key : options.keys) keys_.emplace(key.frame, key.bytes);
  }

  // Creates every output before the run, so one that cannot be written stops the
  // run before it starts; false after reporting each that cannot.
  bool CreateOutputs() {
    bool ok = true;
    auto create = [&](const std::string& path, OutputFile& out) {
      std::string error;
      if (!out.Create(path, error)) {
        report(error);
        ok = false;
      }
    };
    for (const ShotAt& shot : options_.shots) create(shot.file, shots_.emplace(shot.frame, OutputFile())->second);
    if (options_.gif) {
      OutputFile out;
      create(*options_.gif, out);
      std::string error;
      if (out.IsOpen() && !gif_.Open(std::move(out), error)) {
        report(error);
        ok = false;
      }
    }
    if (options_.text) create(*options_.text, text_);
    if (video_format_) {
      OutputFile out;
      create(*options_.video, out);
      std::string error;
      if (out.IsOpen() && !video_.Open(std::move(out), *video_format_, error)) {
        report(error);
        ok = false;
      }
      // The intro ends at --frames unless a key ends it sooner.
      const std::uint32_t last = std::min(video_to_, options_.frames);
      const std::uint32_t expected = last >= options_.video_from ? last - options_.video_from + 1 : 0;
      video_progress_.emplace("zeltogram-capture: " + *options_.video, expected, std::cerr,
                              ::isatty(STDERR_FILENO) == 1);
    }
    return ok;
  }

  void FramePoint(std::uint32_t frame) override {
    const Clock::time_point now = Clock::now();
    if (frame == 0) loop_start_ = now;
    last_frame_ = now;
    last_point_ = frame;
    auto [first, last] = shots_.equal_range(frame);
    const bool gif_frame = options_.gif && frame >= options_.gif_from && frame <= gif_to_;
    // The palette turns every frame: it is expanded only for a frame that is kept.
    if (first != last || gif_frame) colours_.Refresh();
    for (auto it = first; it != last; ++it) {
      std::string error;
      if (!write_shot(it->second, options_.shot_blocks ? ShotKind::kBlocks : ShotKind::kRaw, colours_.Palette(), error)) {
        failed(error);
      }
    }
    shots_.erase(first, last);
    if (gif_frame) gif_.Offer(platform::FrameBuffer(), colours_.Palette());
    if (video_format_ && !video_finished_ && frame >= options_.video_from && frame <= video_to_) {
      if (video_.Write(platform::FrameBuffer(), platform::DacRegisters())) video_progress_->FrameDone();
      // Done at its last frame, before the intro's closing lines reach the terminal.
      if (frame == video_to_) finish_video("");
    }
    capture_time_ += Clock::now() - now;

    auto [kfirst, klast] = keys_.equal_range(frame);
    for (auto it = kfirst; it != klast; ++it) platform::QueueKeyboardBytes(it->second);
    keys_.erase(kfirst, klast);
    if (frame == options_.frames) key_path_.PressEscape();
    key_path_.Deliver();
  }

  // The intro's own lines start on a line of their own, not after a progress line.
  void ConsoleOutput(std::string_view text) override {
    if (video_progress_) video_progress_->Clear();
    platform::Host::ConsoleOutput(text);
  }

  // After the run: says which frame points were never reached, finishes the GIF and
  // the video and writes the text screen.
  void Finish() {
    const std::string ended = last_point_ ? "the intro ended at frame point " + std::to_string(*last_point_)
                                          : "the intro ended before its first frame point";
    for (auto& [frame, out] : shots_) {
      report("frame point " + std::to_string(frame) + " was never reached (" + ended + "); " + out.Path() +
             " not written");
      out.Abandon();
    }
    for (const auto& [frame, bytes] : keys_) {
      report("frame point " + std::to_string(frame) + " was never reached (" + ended + "); key bytes " +
             hex_bytes(bytes) + " not delivered");
    }
    if (options_.gif) finish_gif(ended);
    if (video_format_ && !video_finished_) finish_video(ended);
    if (options_.text) {
      for (int row = 0; row < platform::kTextRows; ++row) {
        const std::string line = std::string(platform::TextScreenRow(row)) + '\n';
        text_.Write(line.data(), line.size());
      }
      std::string error;
      if (!text_.Commit(error)) failed(error);
    }
  }

  bool WriteFailed() const { return write_failed_; }

  double FramesPerSecond() const {
    if (!last_point_ || *last_point_ == 0) return 0.0;
    const double seconds = std::chrono::duration<double>(last_frame_ - loop_start_ - capture_time_).count();
    return seconds > 0 ? *last_point_ / seconds : 0.0;
  }

 private:
  void failed(const std::string& error) {
    report(error);
    write_failed_ = true;
  }

  void finish_gif(const std::string& ended) {
    if (gif_.FramesWritten() == 0) {
      report("no frame of the GIF was reached (--gif-from " + std::to_string(options_.gif_from) + "; " + ended +
             "); " + *options_.gif + " not written");
      gif_.Abandon();
      return;
    }
    if (*last_point_ < gif_to_) {
      report(ended + ", before --gif-to " + std::to_string(gif_to_) + "; the GIF ends there");
    }
    std::string error;
    if (!gif_.Finish(error)) failed(error);
  }

  // Once: at the video's last frame, or after the intro ended first (ended says how).
  void finish_video(const std::string& ended) {
    video_finished_ = true;
    video_progress_->Clear();
    std::string error;
    if (video_.FramesWritten() == 0 && !video_.Failed()) {
      report("no frame of the video was reached (--video-from " + std::to_string(options_.video_from) + "; " +
             ended + "); " + *options_.video + " not written");
      video_.Abandon();
    } else if (!video_.Finish(error)) {
      failed(error);
    } else {
      if (*last_point_ < video_to_ && options_.video_to) {
        report(ended + ", before --video-to " + std::to_string(video_to_) + "; the video ends there");
      }
      video_progress_->Finish();
    }
  }

  const CaptureOptions& options_;
  // Only Esc, at --frames: the keys of --key go to the keyboard as given.
  KeyPath key_path_;
  // The DAC's colours for the shots and the GIF.
  DacColours colours_;
  std::multimap<std::uint32_t, OutputFile> shots_;
  std::multimap<std::uint32_t, std::vector<std::uint8_t>> keys_;
  GifCapture gif_;
  OutputFile text_;
  Clock::time_point loop_start_{};
  Clock::time_point last_frame_{};
  Clock::duration capture_time_{};
  std::optional<std::uint32_t> last_point_;
  std::uint32_t gif_to_;
  std::optional<VideoFormat> video_format_;
  std::uint32_t video_to_;
  VideoWriter video_;
  std::optional<VideoProgress> video_progress_;
  bool video_finished_ = false;
  bool write_failed_ = false;
};

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::optional<CaptureOptions> ReadCaptureCommandLine(int argc, const char* const* argv, int& exit_code) {
  std::string error;
  std::optional<CaptureOptions> options = ParseCaptureOptions(argc, argv, error);
  exit_code = kUsageExitCode;
  if (!options) {
    report(error);
    return std::nullopt;
  }
  exit_code = 0;
  if (options->help) {
    std::cout << CaptureUsage();
    return std::nullopt;
  }
  if (options->keymap) {
    PrintKeymap(std::cout);
    return std::nullopt;
  }
  if (options->dir && !is_folder(*options->dir)) {
    report("--dir " + *options->dir + " is not a folder");
    exit_code = kUsageExitCode;
    return std::nullopt;
  }
  return options;
}

int RunCapture(const ProgramRun& run, const CaptureOptions& options) {
  std::string error;
  std::optional<VideoFormat> video_format;
  if (options.video) {
    video_format = ChooseVideoFormat(*options.video, options.video_size, error);
    if (!video_format) {
      report(error);
      return kUsageExitCode;
    }
    video_format->look = options.video_look;
    if (options.video_look == Look::kCrt && !BeamShows(video_format->height, kFrameHeight)) {
      std::cerr << BeamTooSmallMessage("zeltogram-capture", video_format->height, kFrameHeight);
    }
  }

  HeadlessHost host(options, video_format);
  if (!host.CreateOutputs()) return kCannotCreateExitCode;
  const int exit_code = RunOnHost(host, run, {.heap_size = options.heap_size});
  host.Finish();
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
  return host.WriteFailed() ? kWriteFailedExitCode : exit_code;
}

}  // namespace hosts::headless
