#include "hosts/headless/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <vector>

#include "hosts/headless/capture_signals.h"
#include "hosts/shared/frame_convert.h"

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
  const char* container;
  const char* encoder;
};

constexpr CodecChoice kCodecs[] = {
    {".mkv", VideoCodec::kLossless, "matroska", "libx264rgb"},
    {".mp4", VideoCodec::kH264, "mp4", "libx264"},
    {".webm", VideoCodec::kVp9, "webm", "libvpx-vp9"},
};

const CodecChoice& choice_for(VideoCodec codec) {
  return *std::find_if(std::begin(kCodecs), std::end(kCodecs), [&](const CodecChoice& c) { return c.codec == codec; });
}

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

bool size_allowed(int width, int height) {
  if (width == kFrameWidth && height == kFrameHeight) return true;
  const int scale = width / (kFrameWidth * kBlockWidth);
  return scale >= 1 && scale <= kLargestBlockScale && width == scale * kFrameWidth * kBlockWidth &&
         height == scale * kFrameHeight * kBlockHeight;
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The encoder's settings, measured on the intro's own frames (bench/video.sh).
void configure_encoder(VideoCodec codec, AVCodecContext& c, AVDictionary*& options) {
  switch (codec) {
    case VideoCodec::kLossless:
      // x264's lossless RGB mode: about 17 KB a frame where FFV1 takes 62 KB and
      // PNG 7 KB, and the only one of them whose stream carries the exact frame
      // rate. "superfast" is the fastest preset before the frames grow (21 KB at
      // "ultrafast"); the slower ones save an eighth at half the speed.
      c.pix_fmt = AV_PIX_FMT_BGR0;
      c.colorspace = AVCOL_SPC_RGB;
      c.color_range = AVCOL_RANGE_JPEG;
      c.color_primaries = AVCOL_PRI_BT709;
      c.color_trc = AVCOL_TRC_IEC61966_2_1;
      av_dict_set(&options, "preset", "superfast", 0);
      av_dict_set(&options, "qp", "0", 0);
      return;
    case VideoCodec::kH264:
    case VideoCodec::kVp9:
      // Tagged so players turn it back into the same RGB: BT.709, limited range.
      c.pix_fmt = AV_PIX_FMT_YUV420P;
      c.colorspace = AVCOL_SPC_BT709;
      c.color_range = AVCOL_RANGE_MPEG;
      c.color_primaries = AVCOL_PRI_BT709;
      c.color_trc = AVCOL_TRC_BT709;
      if (codec == VideoCodec::kH264) {
        // Clean glyph edges at about 7.5 KB a frame, faster than the VGA plays.
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "18", 0);
      } else {
        // libvpx's "good" deadline takes ten times as long for two thirds the size.
        av_dict_set(&options, "crf", "32", 0);
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
      }
      return;
  }
}

}  // namespace

std::optional<VideoFormat> ChooseVideoFormat(const std::string& path, const std::optional<std::string>& size,
                                             std::string& error) {
  const std::string extension = lower(std::filesystem::path(path).extension().string());
  const auto choice = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                   [&](const CodecChoice& c) { return extension == c.extension; });
  if (choice == std::end(kCodecs)) {
    error = "--video takes a file name ending in .mkv, .mp4 or .webm, not '" + path + "'";
    return std::nullopt;
  }
  if (avcodec_find_encoder_by_name(choice->encoder) == nullptr) {
    error = std::string("this FFmpeg has no ") + choice->encoder + " encoder for " + choice->extension + " files";
    return std::nullopt;
  }
  VideoFormat format{choice->codec, kFrameWidth * kBlockWidth, kFrameHeight * kBlockHeight};
  if (choice->codec == VideoCodec::kLossless) format = {choice->codec, kFrameWidth, kFrameHeight};
  if (size && (!parse_size(*size, format.width, format.height) || !size_allowed(format.width, format.height))) {
    error = "--video-size takes 320x200 or a whole multiple of 1600x1200 up to 6400x4800, not '" + *size + "'";
    return std::nullopt;
  }
  return format;
}

struct VideoWriter::Encoder {
  OutputFile file;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  RgbaTable colours{};
  std::vector<std::uint32_t> rgba = std::vector<std::uint32_t>(kFrameWidth * kFrameHeight);
  // The CRT look: the picture drawn at the video's size first, then only converted.
  std::optional<BeamPicture> beam;
  std::string failure;

  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&picture);
    sws_freeContext(scaler);
    avcodec_free_context(&codec);
    if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
  }

  void Fail(const std::string& what, int code) {
    if (failure.empty()) failure = "cannot write " + file.Path() + ": " + what + ": " + av_error_text(code);
  }

  // Hands every packet the encoder has finished to the muxer.
  bool Drain() {
    for (;;) {
      int result = avcodec_receive_packet(codec, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) {
        Fail("encoding", result);
        return false;
      }
      packet->duration = 1;  // one frame; the muxers need it for the last one
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format, packet);
      if (result < 0) {
        Fail("writing", result);
        return false;
      }
    }
  }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

bool VideoWriter::Open(OutputFile out, const VideoFormat& format, std::string& error) {
  // Failures come back as codes and become this tool's own one-line messages.
  av_log_set_level(AV_LOG_QUIET);
  auto e = std::make_unique<Encoder>();
  e->file = std::move(out);
  const CodecChoice& choice = choice_for(format.codec);
  // "file:" keeps a colon in the name from being read as a protocol; one of the
  // process's descriptors is written through the copy the output holds.
  const int descriptor = e->file.NamedDescriptor();
  const std::string url =
      descriptor >= 0 ? "pipe:" + std::to_string(descriptor) : "file:" + e->file.WritingPath();
  auto refuse = [&](const std::string& what, int code) {
    error = "cannot create " + e->file.Path() + ": " + what + ": " + av_error_text(code);
    return false;
  };

  int result = avformat_alloc_output_context2(&e->format, nullptr, choice.container, url.c_str());
  if (result < 0) return refuse("no muxer", result);
  const AVCodec* encoder = avcodec_find_encoder_by_name(choice.encoder);
  e->stream = avformat_new_stream(e->format, nullptr);
  e->codec = avcodec_alloc_context3(encoder);
  e->packet = av_packet_alloc();
  e->picture = av_frame_alloc();
  if (encoder == nullptr || e->stream == nullptr || e->codec == nullptr || e->packet == nullptr ||
      e->picture == nullptr) {
    return refuse("no encoder", AVERROR(ENOMEM));
  }

  AVCodecContext& c = *e->codec;
  c.width = format.width;
  c.height = format.height;
  av_reduce(&c.time_base.num, &c.time_base.den, kVgaFramesPerSecondDenominator, kVgaFramesPerSecondNumerator, INT_MAX);
  c.framerate = av_inv_q(c.time_base);
  c.sample_aspect_ratio = format.width == kFrameWidth ? AVRational{kBlockWidth, kBlockHeight} : AVRational{1, 1};
  c.thread_count = 0;  // as many as the encoder finds useful on this machine
  if ((e->format->oformat->flags & AVFMT_GLOBALHEADER) != 0) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  configure_encoder(format.codec, c, options);
  result = avcodec_open2(e->codec, encoder, &options);
  av_dict_free(&options);
  if (result < 0) return refuse(std::string("cannot start ") + choice.encoder, result);

  result = avcodec_parameters_from_context(e->stream->codecpar, e->codec);
  if (result < 0) return refuse("stream parameters", result);
  e->stream->time_base = c.time_base;
  // Matroska would store the rate as a frame duration in whole nanoseconds, and
  // readers would take that rounded rate over the exact one in the H.264 stream;
  // its timestamps count whole milliseconds either way. VP9 carries no rate.
  if (format.codec != VideoCodec::kLossless) e->stream->avg_frame_rate = c.framerate;
  e->stream->sample_aspect_ratio = c.sample_aspect_ratio;

  // A write blocked on a reader that takes nothing gives up once a stop signal
  // has come.
  const AVIOInterruptCB interrupt{[](void*) { return CaptureSignals::Received() != 0 ? 1 : 0; }, nullptr};
  e->format->interrupt_callback = interrupt;
  result = avio_open2(&e->format->pb, url.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr);
  if (result < 0) return refuse("open", result);
  AVDictionary* muxer_options = nullptr;
  if (format.codec == VideoCodec::kH264) av_dict_set(&muxer_options, "movflags", "+faststart", 0);
  result = avformat_write_header(e->format, &muxer_options);
  av_dict_free(&muxer_options);
  // A header the file does not take is a failed write like any later one (a
  // device that takes nothing); anything else is the muxer refusing the stream.
  if (result < 0 && e->format->pb->error < 0) e->Fail("writing the header", result);
  if (result < 0 && e->failure.empty()) return refuse("header", result);

  e->picture->format = c.pix_fmt;
  e->picture->width = c.width;
  e->picture->height = c.height;
  result = av_frame_get_buffer(e->picture, 0);
  if (result < 0) return refuse("frame", result);
  // Point sampling: every video pixel takes the colour of the one VGA pixel under
  // it, so the blocks stay sharp. With the beam, the picture is drawn at the
  // video's size and only its colours are converted.
  int source_w = kFrameWidth;
  int source_h = kFrameHeight;
  if (format.look == Look::kCrt && BeamShows(c.height, kFrameHeight)) {
    e->beam.emplace(c.width, c.height);
    e->rgba.assign(static_cast<std::size_t>(c.width) * c.height, 0);
    source_w = c.width;
    source_h = c.height;
  }
  e->scaler = sws_getContext(source_w, source_h, AV_PIX_FMT_RGBA, c.width, c.height, c.pix_fmt,
                             SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  if (e->scaler == nullptr) return refuse("scaler", AVERROR(EINVAL));
  if (c.pix_fmt == AV_PIX_FMT_YUV420P) {
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(e->scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }
  encoder_ = std::move(e);
  written_ = 0;
  return true;
}

bool VideoWriter::Write(const std::uint8_t* frame, const platform::DacTable& dac) {
  if (!encoder_ || !encoder_->failure.empty()) return false;
  Encoder& e = *encoder_;
  ExpandDac(dac, e.colours);
  int source_w = kFrameWidth;
  int source_h = kFrameHeight;
  if (e.beam) {
    e.beam->Draw(frame, e.colours, e.rgba.data());
    source_w = e.picture->width;
    source_h = e.picture->height;
  } else {
    ConvertFrame(frame, e.colours, e.rgba.data());
  }
  // The encoder may still hold the last picture; then this one gets new buffers.
  int result = av_frame_make_writable(e.picture);
  if (result < 0) {
    e.Fail("frame", result);
    return false;
  }
  const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(e.rgba.data())};
  const int stride[1] = {source_w * 4};
  sws_scale(e.scaler, source, stride, 0, source_h, e.picture->data, e.picture->linesize);
  e.picture->pts = written_;
  result = avcodec_send_frame(e.codec, e.picture);
  if (result < 0) {
    e.Fail("encoding", result);
    return false;
  }
  if (!e.Drain()) return false;
  ++written_;
  return true;
}

bool VideoWriter::Finish(std::string& error) {
  if (!encoder_) {
    error = "cannot write the video: it was not started";
    return false;
  }
  const std::unique_ptr<Encoder> e = std::move(encoder_);
  if (e->failure.empty()) {
    const int result = avcodec_send_frame(e->codec, nullptr);
    if (result < 0) e->Fail("encoding", result);
  }
  if (e->failure.empty()) e->Drain();
  if (e->failure.empty()) {
    const int result = av_write_trailer(e->format);
    if (result < 0) e->Fail("finishing", result);
  }
  const int closed = avio_closep(&e->format->pb);
  if (closed < 0) e->Fail("closing", closed);
  if (!e->failure.empty()) {
    error = e->failure;
    return false;  // the output goes with the encoder
  }
  return e->file.Commit(error);
}

void VideoWriter::Abandon() { encoder_.reset(); }

bool VideoWriter::Failed() const { return encoder_ && !encoder_->failure.empty(); }

}  // namespace hosts::headless
