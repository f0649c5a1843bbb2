// The video encoder module: FFmpeg's libraries, linked here and nowhere else.
#include "hosts/headless/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/md5.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/vga_frame.h"

namespace hosts::headless {
namespace {

// The VGA's own picture, whose pixels are 5:6 when it fills a 4:3 screen.
constexpr AVRational kVgaPixelAspect = {5, 6};
// The encoders' threads, whatever the machine's cores: enough to keep a machine of
// many cores busy at 1600 x 1200, and harmless on one of two.
constexpr int kEncoderThreads = 16;
// A picture drawn at the video's own size (2880 x 2160, the CRT look) is only
// converted to the encoder's colours, which alone would take longer than x264
// takes to encode it: it is converted in this many bands of rows at once, each
// with a converter of its own. Bands of whole pixel rows give the same bytes as
// one pass.
constexpr int kConversionBands = 8;
// Smaller pictures are converted in one pass: bands would cost more than they save.
constexpr int kBandedFromHeight = 1200;

struct CodecChoice {
  VideoCodec codec;
  const char* container;
  const char* encoder;
};

constexpr CodecChoice kCodecs[] = {
    {VideoCodec::kLossless, "matroska", "libx264rgb"},
    {VideoCodec::kH264, "mp4", "libx264"},
    {VideoCodec::kVp9, "webm", "libvpx-vp9"},
    {VideoCodec::kAv1, "matroska", "libaom-av1"},
};

const CodecChoice& choice_for(VideoCodec codec) {
  return *std::find_if(std::begin(kCodecs), std::end(kCodecs), [&](const CodecChoice& c) { return c.codec == codec; });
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
    case VideoCodec::kAv1:
      // libaom's lossless mode on the RGB planes: 0.6 of x264's lossless bytes at
      // cpu-used 4 (0.8 at 6, for a third less time), at about a quarter of its speed.
      c.pix_fmt = AV_PIX_FMT_GBRP;
      c.colorspace = AVCOL_SPC_RGB;
      c.color_range = AVCOL_RANGE_JPEG;
      c.color_primaries = AVCOL_PRI_BT709;
      c.color_trc = AVCOL_TRC_IEC61966_2_1;
      av_dict_set(&options, "crf", "0", 0);
      av_dict_set(&options, "b", "0", 0);
      av_dict_set(&options, "cpu-used", "4", 0);
      av_dict_set(&options, "row-mt", "1", 0);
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

constexpr char kHex[] = "0123456789abcdef";

int (*interrupted_now)() = nullptr;

int interrupt_callback(void*) { return interrupted_now != nullptr ? interrupted_now() : 0; }

class FfmpegEncoder final : public VideoEncoder {
 public:
  explicit FfmpegEncoder(std::string name) : name_(std::move(name)) {}

  ~FfmpegEncoder() override {
    av_packet_free(&packet_);
    av_frame_free(&picture_);
    for (auto& [size, scaler] : scalers_) sws_freeContext(scaler);
    for (SwsContext* scaler : band_scalers_) sws_freeContext(scaler);
    avcodec_free_context(&codec_);
    if (format_ != nullptr && format_->pb != nullptr) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }

  // False with a message when the encoder or the container refuses the settings.
  bool Start(const EncoderSettings& settings, std::string& error) {
    // Failures come back as codes and become the tool's own one-line messages.
    av_log_set_level(AV_LOG_QUIET);
    const CodecChoice& choice = choice_for(settings.codec);
    auto refuse = [&](const std::string& what, int code) {
      error = "cannot create " + name_ + ": " + what + ": " + av_error_text(code);
      return false;
    };

    const char* container = settings.container.empty() ? choice.container : settings.container.c_str();
    int result = avformat_alloc_output_context2(&format_, nullptr, container, settings.url.c_str());
    if (result < 0) return refuse("no muxer", result);
    const AVCodec* encoder = avcodec_find_encoder_by_name(choice.encoder);
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(encoder);
    packet_ = av_packet_alloc();
    picture_ = av_frame_alloc();
    if (encoder == nullptr || stream_ == nullptr || codec_ == nullptr || packet_ == nullptr || picture_ == nullptr) {
      return refuse("no encoder", AVERROR(ENOMEM));
    }

    AVCodecContext& c = *codec_;
    c.width = settings.width;
    c.height = settings.height;
    av_reduce(&c.time_base.num, &c.time_base.den, settings.rate_denominator, settings.rate_numerator, INT_MAX);
    c.framerate = av_inv_q(c.time_base);
    c.sample_aspect_ratio = settings.width == platform::kFrameWidth ? kVgaPixelAspect : AVRational{1, 1};
    // A fixed number of threads, not as many as this machine has: x264 and libvpx
    // split the work by their thread count, and the bytes follow the split, so a
    // count of its own would make every machine write a video of its own.
    c.thread_count = kEncoderThreads;
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    configure_encoder(settings.codec, c, options);
    result = avcodec_open2(codec_, encoder, &options);
    av_dict_free(&options);
    if (result < 0) return refuse(std::string("cannot start ") + choice.encoder, result);

    result = avcodec_parameters_from_context(stream_->codecpar, codec_);
    if (result < 0) return refuse("stream parameters", result);
    stream_->time_base = c.time_base;
    // Matroska would store the rate as a frame duration in whole nanoseconds, and
    // readers would take that rounded rate over the exact one in the H.264 stream;
    // its timestamps count whole milliseconds either way. VP9 carries no rate.
    // An MP4 keeps it exact as its time scale.
    if (settings.codec != VideoCodec::kLossless && std::string(container) != "matroska") {
      stream_->avg_frame_rate = c.framerate;
    }
    stream_->sample_aspect_ratio = c.sample_aspect_ratio;

    // A write blocked on a reader that takes nothing gives up when the caller says.
    interrupted_now = settings.interrupted;
    const AVIOInterruptCB interrupt{&interrupt_callback, nullptr};
    format_->interrupt_callback = interrupt;
    result = avio_open2(&format_->pb, settings.url.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr);
    if (result < 0) return refuse("open", result);
    AVDictionary* muxer_options = nullptr;
    if (std::string(container) == "mp4") av_dict_set(&muxer_options, "movflags", "+faststart", 0);
    result = avformat_write_header(format_, &muxer_options);
    av_dict_free(&muxer_options);
    // A header the file does not take is a failed write like any later one (a
    // device that takes nothing); anything else is the muxer refusing the stream.
    if (result < 0 && format_->pb->error < 0) fail("writing the header", result);
    if (result < 0 && failure_.empty()) return refuse("header", result);

    picture_->format = c.pix_fmt;
    picture_->width = c.width;
    picture_->height = c.height;
    result = av_frame_get_buffer(picture_, 0);
    if (result < 0) return refuse("frame", result);
    yuv_ = c.pix_fmt == AV_PIX_FMT_YUV420P;
    hash_frames_ = settings.frame_hashes;
    return true;
  }

  bool Encode(const std::uint32_t* pixels, int width, int height) override {
    if (!failure_.empty()) return false;
    SwsContext* scaler = scaler_for(width, height);
    if (scaler == nullptr) {
      fail("scaler", AVERROR(EINVAL));
      return false;
    }
    // The encoder may still hold the last picture; then this one gets new buffers.
    int result = av_frame_make_writable(picture_);
    if (result < 0) {
      fail("frame", result);
      return false;
    }
    if (width == codec_->width && height == codec_->height && height >= kBandedFromHeight) {
      if (!convert_in_bands(pixels)) {
        fail("scaler", AVERROR(EINVAL));
        return false;
      }
    } else {
      const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(pixels)};
      const int stride[1] = {width * 4};
      sws_scale(scaler, source, stride, 0, height, picture_->data, picture_->linesize);
    }
    if (hash_frames_) hash_picture();
    picture_->pts = frames_++;
    result = avcodec_send_frame(codec_, picture_);
    if (result < 0) {
      fail("encoding", result);
      return false;
    }
    return drain();
  }

  bool Finish() override {
    if (failure_.empty()) {
      const int result = avcodec_send_frame(codec_, nullptr);
      if (result < 0) fail("encoding", result);
    }
    if (failure_.empty()) drain();
    if (failure_.empty()) {
      const int result = av_write_trailer(format_);
      if (result < 0) fail("finishing", result);
    }
    const int closed = avio_closep(&format_->pb);
    if (closed < 0) fail("closing", closed);
    return failure_.empty();
  }

  const std::string& Failure() const override { return failure_; }
  const std::vector<std::string>& FrameHashes() const override { return hashes_; }

 private:
  // The MD5 of the picture about to be encoded, as 24-bit RGB rows; only for the
  // lossless formats, whose decoded frames are these pixels.
  void hash_picture() {
    const int width = picture_->width;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    AVMD5* md5 = av_md5_alloc();
    if (md5 == nullptr) {
      fail("hashing", AVERROR(ENOMEM));
      return;
    }
    av_md5_init(md5);
    for (int y = 0; y < picture_->height; ++y) {
      if (picture_->format == AV_PIX_FMT_GBRP) {
        const std::uint8_t* g = picture_->data[0] + y * picture_->linesize[0];
        const std::uint8_t* b = picture_->data[1] + y * picture_->linesize[1];
        const std::uint8_t* r = picture_->data[2] + y * picture_->linesize[2];
        for (int x = 0; x < width; ++x) {
          row[3 * x] = r[x];
          row[3 * x + 1] = g[x];
          row[3 * x + 2] = b[x];
        }
      } else {  // BGR0
        const std::uint8_t* p = picture_->data[0] + y * picture_->linesize[0];
        for (int x = 0; x < width; ++x) {
          row[3 * x] = p[4 * x + 2];
          row[3 * x + 1] = p[4 * x + 1];
          row[3 * x + 2] = p[4 * x];
        }
      }
      av_md5_update(md5, row.data(), row.size());
    }
    std::uint8_t sum[16];
    av_md5_final(md5, sum);
    av_free(md5);
    std::string hex;
    for (std::uint8_t b : sum) {
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    hashes_.push_back(std::move(hex));
  }

  void fail(const std::string& what, int code) {
    if (failure_.empty()) failure_ = "cannot write " + name_ + ": " + what + ": " + av_error_text(code);
  }

  // The conversion from pixels of that size: point sampling, so every video pixel
  // takes the colour of the one pixel under it and the blocks stay sharp; from a
  // picture at the video's own size, only the colours are converted.
  SwsContext* scaler_for(int width, int height) {
    for (auto& [size, scaler] : scalers_) {
      if (size == std::pair(width, height)) return scaler;
    }
    SwsContext* scaler = scaler_of(width, height, codec_->width, codec_->height);
    if (scaler == nullptr) return nullptr;
    scalers_.emplace_back(std::pair(width, height), scaler);
    return scaler;
  }

  SwsContext* scaler_of(int width, int height, int to_width, int to_height) const {
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, to_width, to_height, codec_->pix_fmt,
                                        SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (scaler != nullptr && yuv_) {
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return scaler;
  }

  // The colour conversion of a picture at the video's size, kConversionBands bands
  // of rows on threads of their own. Each band starts on a row that begins a
  // row of the subsampled colour planes too.
  bool convert_in_bands(const std::uint32_t* pixels) {
    const int width = codec_->width;
    const int height = codec_->height;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(codec_->pix_fmt);
    const int step = 1 << format->log2_chroma_h;
    const int band = (height / kConversionBands + step - 1) / step * step;
    if (band_scalers_.empty()) {
      for (int top = 0; top < height; top += band) {
        SwsContext* scaler = scaler_of(width, std::min(band, height - top), width, std::min(band, height - top));
        if (scaler == nullptr) return false;
        band_scalers_.push_back(scaler);
      }
    }
    const int planes = av_pix_fmt_count_planes(codec_->pix_fmt);
    auto convert = [&](std::size_t index) {
      const int top = static_cast<int>(index) * band;
      const int rows = std::min(band, height - top);
      const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(pixels + static_cast<std::size_t>(top) * width)};
      const int stride[1] = {width * 4};
      std::uint8_t* destination[4] = {};
      for (int p = 0; p < planes; ++p) {
        const int plane_top = (p == 1 || p == 2) ? top >> format->log2_chroma_h : top;
        destination[p] = picture_->data[p] + static_cast<std::ptrdiff_t>(plane_top) * picture_->linesize[p];
      }
      sws_scale(band_scalers_[index], source, stride, 0, rows, destination, picture_->linesize);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < band_scalers_.size(); ++i) threads.emplace_back(convert, i);
    convert(0);
    for (std::thread& thread : threads) thread.join();
    return true;
  }

  // Hands every packet the encoder has finished to the muxer.
  bool drain() {
    for (;;) {
      int result = avcodec_receive_packet(codec_, packet_);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) {
        fail("encoding", result);
        return false;
      }
      packet_->duration = 1;  // one frame; the muxers need it for the last one
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      result = av_interleaved_write_frame(format_, packet_);
      if (result < 0) {
        fail("writing", result);
        return false;
      }
    }
  }

  std::string name_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  // One per source size met: the VGA's, or the video's own.
  std::vector<std::pair<std::pair<int, int>, SwsContext*>> scalers_;
  // For a picture at the video's size: one for each band of rows.
  std::vector<SwsContext*> band_scalers_;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::int64_t frames_ = 0;
  bool yuv_ = false;
  bool hash_frames_ = false;
  std::vector<std::string> hashes_;
  std::string failure_;
};

const char* missing_encoder(VideoCodec codec) {
  const CodecChoice& choice = choice_for(codec);
  return avcodec_find_encoder_by_name(choice.encoder) == nullptr ? choice.encoder : nullptr;
}

VideoEncoder* start(const EncoderSettings& settings, std::string& error) {
  auto encoder = std::make_unique<FfmpegEncoder>(settings.name);
  if (!encoder->Start(settings, error)) return nullptr;
  return encoder.release();
}

constexpr VideoEncoderModule kModule = {kVideoEncoderInterface, &missing_encoder, &start};

}  // namespace
}  // namespace hosts::headless

extern "C" __attribute__((visibility("default"))) const hosts::headless::VideoEncoderModule*
ZeltogramVideoEncoderModule() {
  return &hosts::headless::kModule;
}
