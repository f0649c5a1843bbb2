#include "hosts/headless/video_writer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "hosts/headless/capture_signals.h"
#include "platform/vga_frame.h"

namespace hosts::headless {
namespace {

// How the pixels of the VGA become the pixels of a video: at 320 × 200 they stay
// 5:6 (tall), and from 1600 × 1200 on every one is a 5n × 6n block of square ones.
constexpr int kBlockWidth = 5;
constexpr int kBlockHeight = 6;
constexpr int kLargestBlockScale = 4;

struct CodecChoice {
  const char* extension;
  VideoCodec codec;
};

constexpr CodecChoice kCodecs[] = {
    {".mkv", VideoCodec::kLossless},
    {".mp4", VideoCodec::kH264},
    {".webm", VideoCodec::kVp9},
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool parse_size(const std::string& text, int& width, int& height) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  const char* end = text.data() + text.size();
  auto [w_end, w_ec] = std::from_chars(text.data(), text.data() + x, width);
  auto [h_end, h_ec] = std::from_chars(text.data() + x + 1, end, height);
  return w_ec == std::errc{} && w_end == text.data() + x && h_ec == std::errc{} && h_end == end;
}

// 4K's height at 4:3, 9 x 10.8 screen pixels a VGA pixel: whole columns, rows by
// the sharp step.
constexpr int kSharpWidth = 2880;
constexpr int kSharpHeight = 2160;

// Every VGA pixel a whole block of the video's (or the VGA's own pixels).
bool whole_blocks(int width, int height) { return width % kFrameWidth == 0 && height % kFrameHeight == 0; }

bool size_allowed(int width, int height) {
  if (width == kFrameWidth && height == kFrameHeight) return true;
  if (width == kSharpWidth && height == kSharpHeight) return true;
  const int scale = width / (kFrameWidth * kBlockWidth);
  return scale >= 1 && scale <= kLargestBlockScale && width == scale * kFrameWidth * kBlockWidth &&
         height == scale * kFrameHeight * kBlockHeight;
}

int interrupted() { return CaptureSignals::Received() != 0 ? 1 : 0; }

}  // namespace

std::optional<VideoFormat> ChooseVideoFormat(const std::string& path, const std::optional<std::string>& size,
                                             std::string& error) {
  return ChooseVideoFormat(path, size, false, error);
}

std::optional<VideoFormat> ChooseVideoFormat(const std::string& path, const std::optional<std::string>& size,
                                             bool av1, std::string& error) {
  const std::string extension = lower(std::filesystem::path(path).extension().string());
  if (av1 && extension != ".mkv" && extension != ".mp4") {
    error = "--video-codec av1 writes a file name ending in .mkv or .mp4, not '" + path + "'";
    return std::nullopt;
  }
  const auto choice = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                   [&](const CodecChoice& c) { return extension == c.extension; });
  if (choice == std::end(kCodecs)) {
    error = "--video takes a file name ending in .mkv, .mp4 or .webm, not '" + path + "'";
    return std::nullopt;
  }
  VideoFormat format{choice->codec, kFrameWidth * kBlockWidth, kFrameHeight * kBlockHeight};
  if (choice->codec == VideoCodec::kLossless) format = {choice->codec, kFrameWidth, kFrameHeight};
  // The archival master: the VGA's own pixels, whichever container holds them.
  if (av1) {
    format = {VideoCodec::kAv1, kFrameWidth, kFrameHeight};
    format.mp4 = extension == ".mp4";
  }
  if (size && (!parse_size(*size, format.width, format.height) || !size_allowed(format.width, format.height))) {
    error = "--video-size takes 320x200, 2880x2160 or a whole multiple of 1600x1200 up to 6400x4800, not '" +
            *size + "'";
    return std::nullopt;
  }
  return format;
}

std::uint64_t VideoFramesWithin(std::uint64_t vga_frames, int rate) {
  if (rate <= 0) return vga_frames;
  // Video frame k is at k / rate seconds, the end of VGA frame n at n * D / N:
  // k counts while k * N < n * D * rate, so there are ceil(n * D * rate / N).
  const std::uint64_t scaled = vga_frames * platform::kVgaRateDenominator * static_cast<std::uint64_t>(rate);
  return (scaled + platform::kVgaRateNumerator - 1) / platform::kVgaRateNumerator;
}

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() { Abandon(); }

bool VideoWriter::Open(const VideoEncoderModule& module, OutputFile out, const VideoFormat& format,
                       std::string& error) {
  Abandon();
  file_ = std::move(out);
  format_ = format;
  EncoderSettings settings;
  settings.codec = format.codec;
  if (format.codec == VideoCodec::kAv1) settings.container = format.mp4 ? "mp4" : "matroska";
  settings.frame_hashes = format.frame_hashes;
  hashes_.clear();
  settings.width = format.width;
  settings.height = format.height;
  settings.rate_numerator = format.rate > 0 ? format.rate : platform::kVgaRateNumerator;
  settings.rate_denominator = format.rate > 0 ? 1 : platform::kVgaRateDenominator;
  // "file:" keeps a colon in the name from being read as a protocol; one of the
  // process's descriptors is written through the copy the output holds.
  const int descriptor = file_.NamedDescriptor();
  settings.url = descriptor >= 0 ? "pipe:" + std::to_string(descriptor) : "file:" + file_.WritingPath();
  settings.name = file_.Path();
  // A write blocked on a reader that takes nothing gives up once a stop signal
  // has come.
  settings.interrupted = &interrupted;
  encoder_.reset(module.start(settings, error));
  if (!encoder_) {
    file_.Abandon();
    return false;
  }
  beam_.reset();
  sharp_.reset();
  pixels_.assign(static_cast<std::size_t>(kFrameWidth) * kFrameHeight, 0);
  if (format.look == Look::kCrt && BeamShows(format.height, kFrameHeight)) {
    beam_.emplace(format.width, format.height);
  } else if (!whole_blocks(format.width, format.height)) {
    sharp_.emplace(format.width, format.height);
  }
  if (beam_ || sharp_) pixels_.assign(static_cast<std::size_t>(format.width) * format.height, 0);
  offered_ = 0;
  written_ = 0;
  return true;
}

std::pair<int, int> VideoWriter::draw_picture(const std::uint8_t* frame) {
  if (beam_) {
    beam_->Draw(frame, colours_, pixels_.data());
    return {format_.width, format_.height};
  }
  if (sharp_) {
    sharp_->Draw(frame, colours_, pixels_.data());
    return {format_.width, format_.height};
  }
  ConvertFrame(frame, colours_, pixels_.data());
  return {kFrameWidth, kFrameHeight};
}

bool VideoWriter::Write(const std::uint8_t* frame, const RgbaTable& colours) {
  if (!encoder_ || !encoder_->Failure().empty()) return false;
  const std::uint64_t copies =
      VideoFramesWithin(offered_ + 1, format_.rate) - VideoFramesWithin(offered_, format_.rate);
  ++offered_;
  if (copies == 0) return true;  // no video frame falls in its time
  colours_ = colours;
  const auto [width, height] = draw_picture(frame);
  for (std::uint64_t i = 0; i < copies; ++i) {
    if (!encoder_->Encode(pixels_.data(), width, height)) return false;
    ++written_;
  }
  return true;
}

bool VideoWriter::Finish(std::string& error) {
  if (!encoder_) {
    error = "cannot write the video: it was not started";
    return false;
  }
  const bool finished = encoder_->Finish();
  hashes_ = encoder_->FrameHashes();
  if (!finished) {
    error = encoder_->Failure();
    Abandon();
    return false;
  }
  encoder_.reset();
  return file_.Commit(error);
}

void VideoWriter::Abandon() {
  // The encoder closes what it opened before the file goes.
  encoder_.reset();
  file_.Abandon();
}

bool VideoWriter::Failed() const { return encoder_ && !encoder_->Failure().empty(); }

}  // namespace hosts::headless
