// Between zeltogram-capture and its video encoder: FFmpeg's libraries, called only
// from a module of their own (hosts/headless/ffmpeg, zeltogram-video.so) that the
// tool loads when a video is asked for, so that any other run maps none of them.
// Both sides are built together from one tree; kVideoEncoderInterface tells a
// module of another build from this one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hosts::headless {

inline constexpr int kVideoEncoderInterface = 2;

enum class VideoCodec {
  kLossless,  // Matroska, every frame the exact picture
  kH264,      // MP4, 4:2:0 at a quality that keeps the glyph edges clean
  kVp9,       // WebM, the same picture for browsers that prefer it
  kAv1,       // Matroska or MP4, lossless AV1: the archival master, every frame exact
};

struct EncoderSettings {
  VideoCodec codec = VideoCodec::kLossless;
  // The video's picture; 320 x 200 is marked 5:6 (tall pixels), any other 1:1.
  int width = 0;
  int height = 0;
  // The container for kAv1: "matroska" or "mp4"; the others have their own.
  std::string container;
  // Whether to keep each frame's MD5 as FrameHashes gives it.
  bool frame_hashes = false;
  // Frames a second, as a fraction.
  int rate_numerator = 0;
  int rate_denominator = 1;
  // Where the bytes go, as FFmpeg names it: "file:PATH", or "pipe:FD" for a
  // descriptor that is the caller's to close.
  std::string url;
  // The output's name, for messages.
  std::string name;
  // Non-zero once writes waiting on a reader should give up.
  int (*interrupted)() = nullptr;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // One frame of 32-bit pixels (bytes R, G, B, A), width x height of them row after
  // row: the video's size, or the VGA's 320 x 200, which is enlarged to it by
  // point sampling. False once encoding or writing failed; Failure says how.
  virtual bool Encode(const std::uint32_t* pixels, int width, int height) = 0;
  // Ends the stream: the encoder's last frames, the container's index, the file
  // closed. False when any of that failed.
  virtual bool Finish() = 0;
  // Empty, or the first failure as one line naming the output.
  virtual const std::string& Failure() const = 0;
  // With frame_hashes: the MD5 of each frame given so far, 32 hex digits, over its
  // pixels at the video's size as 24-bit RGB rows end to end (what
  // `ffmpeg -f framemd5 -pix_fmt rgb24` reports of a lossless video's frames).
  virtual const std::vector<std::string>& FrameHashes() const = 0;
};

// What the module gives: its functions, and the interface it was built for.
struct VideoEncoderModule {
  int interface_version;
  // Nullptr when this FFmpeg has the encoder for codec; else the encoder's name.
  const char* (*missing_encoder)(VideoCodec codec);
  // A started encoder with its file's header written (a header the file did not
  // take shows as its Failure), or nullptr with a one-line message when the
  // encoder or the container refuses the settings.
  VideoEncoder* (*start)(const EncoderSettings& settings, std::string& error);
};

}  // namespace hosts::headless

// The one symbol the module exports, looked up by this name.
extern "C" const hosts::headless::VideoEncoderModule* ZeltogramVideoEncoderModule();
inline constexpr char kVideoEncoderModuleSymbol[] = "ZeltogramVideoEncoderModule";
