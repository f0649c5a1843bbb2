#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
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
#include "hosts/headless/capture_output.h"
#include "hosts/headless/capture_outputs.h"
#include "hosts/headless/capture_signals.h"
#include "hosts/headless/keymap_listing.h"
#include "hosts/headless/output_file.h"
#include "hosts/headless/video_module.h"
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

class HeadlessHost final : public platform::Host, private OutputReports {
 public:
  // video_module is the encoder module when a video is asked for.
  HeadlessHost(const CaptureOptions& options, const std::optional<VideoFormat>& video_format,
               const VideoEncoderModule* video_module)
      : options_(options) {
    for (const KeyAt& key : options.keys) keys_.emplace(key.frame, key.bytes);
    // Shots in the order of their frame points, then the others.
    std::vector<const ShotAt*> shots;
    for (const ShotAt& shot : options.shots) shots.push_back(&shot);
    std::stable_sort(shots.begin(), shots.end(), [](const ShotAt* a, const ShotAt* b) { return a->frame < b->frame; });
    for (const ShotAt* shot : shots) {
      outputs_.push_back(MakeShotOutput(shot->file, shot->frame, options.shot_blocks ? ShotKind::kBlocks : ShotKind::kRaw));
    }
    shot_count_ = outputs_.size();
    CaptureOutput* text = nullptr;
    CaptureOutput* video = nullptr;
    if (options.gif) outputs_.push_back(MakeGifOutput(*options.gif, options.gif_from, GifLastFrame(options)));
    if (options.apng) outputs_.push_back(MakeApngOutput(*options.apng, options.apng_from, ApngLastFrame(options)));
    if (video_format) {
      const std::uint32_t video_to = options.video_to.value_or(options.frames);
      // The intro ends at --frames unless a key ends it sooner.
      const std::uint32_t last = std::min(video_to, options.frames);
      const std::uint32_t expected = last >= options.video_from ? last - options.video_from + 1 : 0;
      outputs_.push_back(MakeVideoOutput(*options.video, options.video_from, video_to, options.video_to.has_value(),
                                         *video_format, *video_module, expected, options.video_manifest));
      video = outputs_.back().get();
    }
    if (options.text) {
      outputs_.push_back(MakeTextOutput(*options.text));
      text = outputs_.back().get();
    }
    // Created in the command line's order of kinds: the shots as given, the GIF,
    // the animated PNG, the text, the video.
    for (const ShotAt& shot : options.shots) {
      const auto it = std::find(shots.begin(), shots.end(), &shot);
      creation_order_.push_back(outputs_[static_cast<std::size_t>(it - shots.begin())].get());
    }
    for (std::size_t i = shot_count_; i < outputs_.size(); ++i) {
      if (outputs_[i].get() != text && outputs_[i].get() != video) creation_order_.push_back(outputs_[i].get());
    }
    if (text != nullptr) creation_order_.push_back(text);
    if (video != nullptr) creation_order_.push_back(video);
  }

  // Creates every output before the run, so one that cannot be written stops the
  // run before it starts; false after reporting each that cannot.
  bool CreateOutputs() {
    bool ok = true;
    for (CaptureOutput* output : creation_order_) {
      std::string error;
      if (!output->Create(error)) {
        report(error);
        ok = false;
      }
    }
    next_capture_ = next_capture(0);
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
    const bool capture = next_capture_ == frame;
    const bool key = !keys_.empty() && keys_.begin()->first == frame;
    if (capture || key || frame == options_.frames || frame % kClockEvery == 0) {
      const Clock::time_point now = Clock::now();
      if (frame == 0) loop_start_ = now;
      timed_point_ = frame;
      timed_at_ = now - capture_time_;
      if (capture) {
        // The palette turns every frame: it is expanded only for a frame that is kept.
        colours_.Refresh();
        for (const auto& output : outputs_) {
          if (output->Takes(frame)) output->Take(frame, platform::FrameBuffer(), colours_, *this);
        }
        next_capture_ = frame == std::numeric_limits<std::uint32_t>::max() ? std::nullopt : next_capture(frame + 1);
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
    for (const auto& output : outputs_) output->ClearLine();
    platform::Host::ConsoleOutput(text);
  }

  // After a stop signal: every output not yet whole is abandoned, with one line
  // naming them.
  void Abandon(int signal_number) {
    std::string dropped;
    for (const auto& output : outputs_) {
      if (output->Abandon()) dropped += (dropped.empty() ? "" : ", ") + output->File();
    }
    const std::string where = last_point_ ? " at frame point " + std::to_string(*last_point_) : "";
    report("stopped by " + signal_name(signal_number) + where + (dropped.empty() ? "" : "; abandoned: " + dropped));
  }

  // After the run: says which frame points were never reached and finishes every
  // output its range has not finished.
  void Finish() {
    const RunEnd end{last_point_, last_point_ ? "the intro ended at frame point " + std::to_string(*last_point_)
                                              : "the intro ended before its first frame point"};
    for (std::size_t i = 0; i < shot_count_; ++i) outputs_[i]->Finish(end, *this);
    for (const auto& [frame, bytes] : keys_) {
      report("frame point " + std::to_string(frame) + " was never reached (" + end.ended + "); key bytes " +
             hex_bytes(bytes) + " not delivered");
    }
    // A stop signal from here on leaves the rest to Abandon.
    for (std::size_t i = shot_count_; i < outputs_.size() && CaptureSignals::Received() == 0; ++i) {
      outputs_[i]->Finish(end, *this);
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
  void Report(const std::string& message) override { report(message); }
  void Failed(const std::string& error) override {
    // A write that a stop signal interrupted is the signal's to report.
    if (CaptureSignals::Received() == 0) report(error);
    write_failed_ = true;
  }

  // The first frame point from frame on that an output takes.
  std::optional<std::uint32_t> next_capture(std::uint32_t frame) const {
    std::optional<std::uint32_t> next;
    for (const auto& output : outputs_) {
      const std::optional<std::uint32_t> at = output->NextFrame(frame);
      if (at && (!next || *at < *next)) next = at;
    }
    return next;
  }

  const CaptureOptions& options_;
  // Only Esc, at --frames: the keys of --key go to the keyboard as given.
  KeyPath key_path_;
  // The DAC's colours for the outputs.
  DacColours colours_;
  // The shots first, by frame point, then the GIF, the animated PNG, the video and
  // the text.
  std::vector<std::unique_ptr<CaptureOutput>> outputs_;
  std::size_t shot_count_ = 0;
  std::vector<CaptureOutput*> creation_order_;
  std::optional<std::uint32_t> next_capture_;
  std::multimap<std::uint32_t, std::vector<std::uint8_t>> keys_;
  Clock::time_point loop_start_{};
  // The last frame point the clock was read at, and when, capture time taken off.
  std::uint32_t timed_point_ = 0;
  Clock::time_point timed_at_{};
  Clock::duration capture_time_{};
  std::optional<std::uint32_t> last_point_;
  bool stopping_ = false;
  bool write_failed_ = false;
};

// Two outputs under one name would overwrite each other; false after saying which.
bool distinct_outputs(const CaptureOptions& options) {
  std::vector<std::pair<std::string, std::string>> outputs;  // option, file
  for (const ShotAt& shot : options.shots) outputs.emplace_back("--shot", shot.file);
  if (options.gif) outputs.emplace_back("--gif", *options.gif);
  if (options.apng) outputs.emplace_back("--apng", *options.apng);
  if (options.video) outputs.emplace_back("--video", *options.video);
  if (options.video_manifest) outputs.emplace_back("--video-manifest", *options.video_manifest);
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
    video_format = ChooseVideoFormat(*options.video, options.video_size, options.video_av1, error);
    if (!video_format) {
      report(error);
      return kUsageExitCode;
    }
    if (options.video_manifest && !IsLossless(video_format->codec)) {
      report("--video-manifest lists the frames of a lossless video (.mkv, or --video-codec av1); " +
             *options.video + " does not keep them exact");
      return kUsageExitCode;
    }
    video_format->frame_hashes = options.video_manifest.has_value();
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
