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

#include <csignal>

#include "hosts/shared/command_line.h"
#include "hosts/shared/data_directory.h"
#include "hosts/shared/exit_codes.h"
#include "hosts/shared/frame_convert.h"
#include "hosts/shared/frame_shot.h"
#include "hosts/shared/host_run.h"
#include "hosts/shared/key_path.h"
#include "hosts/shared/version.h"
#include "platform/dos_file.h"
#include "platform/frame_clock.h"
#include "hosts/headless/capture_options.h"
#include "hosts/headless/capture_signals.h"
#include "hosts/headless/gif_capture.h"
#include "hosts/headless/keymap_listing.h"
#include "hosts/headless/output_file.h"
#include "hosts/headless/video_module.h"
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

// The statistic's clock is read at the frame points where something happens and
// at every this many others, not at each: a frame takes well under a microsecond.
constexpr std::uint32_t kClockEvery = 4096;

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

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal_number);
  }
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
  // video_module is the encoder module when a video is asked for.
  HeadlessHost(const CaptureOptions& options, const std::optional<VideoFormat>& video_format,
               const VideoEncoderModule* video_module)
      : options_(options),
        gif_to_(GifLastFrame(options)),
        video_format_(video_format),
        video_module_(video_module),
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
      if (out.IsOpen() && !video_.Open(*video_module_, std::move(out), *video_format_, error)) {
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
    last_point_ = frame;
    if (stopping_ || CaptureSignals::Received() != 0) {
      // A stop signal: nothing more is captured or delivered, and Esc ends the
      // intro through its own shutdown.
      if (!stopping_) {
        stopping_ = true;
        key_path_.PressEscape();
      }
      key_path_.Deliver();
      return;
    }
    const bool shot = !shots_.empty() && shots_.begin()->first == frame;
    const bool gif = options_.gif && frame >= options_.gif_from && frame <= gif_to_;
    const bool video = video_format_ && !video_finished_ && frame >= options_.video_from && frame <= video_to_;
    const bool key = !keys_.empty() && keys_.begin()->first == frame;
    if (shot || gif || video || key || frame == options_.frames || frame % kClockEvery == 0) {
      const Clock::time_point now = Clock::now();
      if (frame == 0) loop_start_ = now;
      timed_point_ = frame;
      timed_at_ = now - capture_time_;
      if (shot || gif || video) {
        capture(frame, shot, gif, video);
        capture_time_ += Clock::now() - now;
      }
      if (key) {
        auto [kfirst, klast] = keys_.equal_range(frame);
        for (auto it = kfirst; it != klast; ++it) platform::QueueKeyboardBytes(it->second);
        keys_.erase(kfirst, klast);
      }
    }
    if (frame == options_.frames) key_path_.PressEscape();
    key_path_.Deliver();
  }

  // The intro's own lines start on a line of their own, not after a progress line.
  void ConsoleOutput(std::string_view text) override {
    if (video_progress_) video_progress_->Clear();
    platform::Host::ConsoleOutput(text);
  }

  // After a stop signal: every output not yet whole is abandoned, with one line
  // naming them.
  void Abandon(int signal_number) {
    std::string dropped;
    auto drop = [&](const std::string& name) { dropped += (dropped.empty() ? "" : ", ") + name; };
    for (auto& [frame, out] : shots_) {
      if (out.IsOpen()) drop(out.Path());
      out.Abandon();
    }
    shots_.clear();
    if (gif_.IsOpen()) {
      drop(*options_.gif);
      gif_.Abandon();
    }
    if (video_.IsOpen()) {
      if (video_progress_) video_progress_->Clear();
      drop(*options_.video);
      video_.Abandon();
    }
    video_finished_ = true;
    if (text_.IsOpen()) {
      drop(*options_.text);
      text_.Abandon();
    }
    const std::string where = last_point_ ? " at frame point " + std::to_string(*last_point_) : "";
    report("stopped by " + signal_name(signal_number) + where + (dropped.empty() ? "" : "; abandoned: " + dropped));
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
    // A stop signal from here on leaves the rest to Abandon.
    if (options_.gif && CaptureSignals::Received() == 0) finish_gif(ended);
    if (video_format_ && !video_finished_ && CaptureSignals::Received() == 0) finish_video(ended);
    if (options_.text && CaptureSignals::Received() == 0) {
      for (int row = 0; row < platform::kTextRows; ++row) {
        const std::string line = std::string(platform::TextScreenRow(row)) + '\n';
        text_.Write(line.data(), line.size());
      }
      std::string error;
      if (!text_.Commit(error)) failed(error);
    }
  }

  bool WriteFailed() const { return write_failed_; }

  // Frames drawn a second from frame point 0 to the last one the clock was read
  // at, the time spent capturing taken off.
  double FramesPerSecond() const {
    if (timed_point_ == 0) return 0.0;
    const double seconds = std::chrono::duration<double>(timed_at_ - loop_start_).count();
    return seconds > 0 ? timed_point_ / seconds : 0.0;
  }

 private:
  void capture(std::uint32_t frame, bool shot, bool gif, bool video) {
    // The palette turns every frame: it is expanded only for a frame that is kept.
    if (shot || gif || video) colours_.Refresh();
    if (shot) {
      auto [first, last] = shots_.equal_range(frame);
      for (auto it = first; it != last; ++it) {
        std::string error;
        if (!write_shot(it->second, options_.shot_blocks ? ShotKind::kBlocks : ShotKind::kRaw, colours_.Palette(),
                        error)) {
          failed(error);
        }
      }
      shots_.erase(first, last);
    }
    if (gif) gif_.Offer(platform::FrameBuffer(), colours_.Palette());
    if (video) {
      if (video_.Write(platform::FrameBuffer(), colours_.Rgba())) video_progress_->FrameDone();
      // Done at its last frame, before the intro's closing lines reach the terminal.
      if (frame == video_to_) finish_video("");
    }
  }
  void failed(const std::string& error) {
    // A write that a stop signal interrupted is the signal's to report.
    if (CaptureSignals::Received() == 0) report(error);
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
      if (video_format_->rate > 0) {
        video_progress_->Finish(video_.FramesWritten(), video_format_->rate);
      } else {
        video_progress_->Finish();
      }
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
  // The last frame point the clock was read at, and when, capture time taken off.
  std::uint32_t timed_point_ = 0;
  Clock::time_point timed_at_{};
  Clock::duration capture_time_{};
  std::optional<std::uint32_t> last_point_;
  bool stopping_ = false;
  std::uint32_t gif_to_;
  std::optional<VideoFormat> video_format_;
  const VideoEncoderModule* video_module_;
  std::uint32_t video_to_;
  VideoWriter video_;
  std::optional<VideoProgress> video_progress_;
  bool video_finished_ = false;
  bool write_failed_ = false;
};

// Two outputs under one name would overwrite each other; false after saying which.
bool distinct_outputs(const CaptureOptions& options) {
  std::vector<std::pair<std::string, std::string>> outputs;  // option, file
  for (const ShotAt& shot : options.shots) outputs.emplace_back("--shot", shot.file);
  if (options.gif) outputs.emplace_back("--gif", *options.gif);
  if (options.video) outputs.emplace_back("--video", *options.video);
  if (options.text) outputs.emplace_back("--text", *options.text);
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto [at, fresh] = seen.emplace(OutputIdentity(outputs[i].second), i);
    if (!fresh) {
      const auto& [option, file] = outputs[at->second];
      report(option + " " + file + " and " + outputs[i].first + " " + outputs[i].second +
             " name the same file; each output needs a name of its own");
      return false;
    }
  }
  return true;
}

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
  if (options->version) {
    std::cout << "zeltogram-capture " << ProjectVersion() << '\n';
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
    video_format->rate = static_cast<int>(options.video_rate);
    if (options.video_look == Look::kCrt && !BeamShows(video_format->height, kFrameHeight)) {
      std::cerr << BeamTooSmallMessage("zeltogram-capture", video_format->height, kFrameHeight);
    }
  }

  if (!distinct_outputs(options)) return kUsageExitCode;

  CaptureSignals signals;
  // FFmpeg's libraries are loaded for a video only, and their absence stops the
  // tool before anything is created.
  const VideoEncoderModule* video_module = nullptr;
  if (video_format) {
    video_module = LoadVideoEncoderModule(error);
    if (video_module == nullptr) {
      report(error);
      return kUnavailableExitCode;
    }
    if (const char* missing = video_module->missing_encoder(video_format->codec); missing != nullptr) {
      report(std::string("--video ") + *options.video + " needs FFmpeg's " + missing +
             " encoder, which this FFmpeg lacks");
      return kUnavailableExitCode;
    }
  }

  HeadlessHost host(options, video_format, video_module);
  const bool created = host.CreateOutputs();
  if (CaptureSignals::Received() != 0) {
    host.Abandon(CaptureSignals::Received());
    signals.EndBySignal();
  }
  if (!created) return kCannotCreateExitCode;
  const int exit_code = RunOnHost(host, run, {.heap_size = options.heap_size});
  if (CaptureSignals::Received() == 0) host.Finish();
  // A signal during the last writes abandons what they had not finished.
  if (CaptureSignals::Received() != 0) {
    host.Abandon(CaptureSignals::Received());
    signals.EndBySignal();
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
  return host.WriteFailed() ? kWriteFailedExitCode : exit_code;
}

}  // namespace hosts::headless
