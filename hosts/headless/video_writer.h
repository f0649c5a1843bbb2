// A video of the intro's frames at the VGA's own rate or at a video site's:
// lossless Matroska, H.264 MP4 for video sites, VP9 WebM. The pictures are drawn
// here; FFmpeg's libraries encode them in the video encoder module
// (video_encoder.h), loaded only when a video is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/headless/output_file.h"
#include "hosts/headless/video_encoder.h"
#include "hosts/shared/beam_profile.h"
#include "hosts/shared/frame_convert.h"
#include "hosts/shared/sharp_scaling.h"

namespace hosts::headless {

struct VideoFormat {
  VideoCodec codec;
  int width;
  int height;
  // kCrt draws each line as the monitor's beam (BeamPicture) where the height
  // leaves room for it, and is the sharp look elsewhere.
  Look look = Look::kSharp;
  // Frames a second of the video (60, 50 or 30), or 0 for the VGA's own.
  int rate = 0;
  // For kAv1: MP4 rather than Matroska.
  bool mp4 = false;
  // Keep each frame's MD5 (FrameHashes), for a lossless video's manifest.
  bool frame_hashes = false;
};

// The codec from the file name's extension (.mkv, .mp4, .webm) and the picture size
// from size, "WxH": 320x200, the VGA's own pixels marked 5:6 (tall) in the stream;
// n × 1600 by n × 1200, each VGA pixel a block of 5n × 6n square pixels (n from 1
// to 4; 4 is the largest H.264 allows at this rate); or 2880x2160, a 4K screen's
// height, 9 × 10.8 per VGA pixel, drawn sharp (SharpPicture: whole blocks, then
// the smallest smooth step). Without a size, .mkv
// is 320x200 and the others 1600x1200. Nullopt with a one-line message for any
// other extension or size.
std::optional<VideoFormat> ChooseVideoFormat(const std::string& path, const std::optional<std::string>& size,
                                             std::string& error);
// The same with the codec chosen: av1 makes a .mkv or .mp4 lossless AV1, 320x200
// unless size says otherwise (a .webm is refused).
std::optional<VideoFormat> ChooseVideoFormat(const std::string& path, const std::optional<std::string>& size,
                                             bool av1, std::string& error);

// Whether the video's decoded frames are the pictures drawn, pixel for pixel.
inline bool IsLossless(VideoCodec codec) { return codec == VideoCodec::kLossless || codec == VideoCodec::kAv1; }

// How many frames of a video at rate frames a second (0: the VGA's own) lie in
// the time of the first vga_frames frames of the VGA: those whose moment comes
// before the end of the vga_frames-th, each showing the VGA frame on screen then.
std::uint64_t VideoFramesWithin(std::uint64_t vga_frames, int rate);

// One video, written into an output file that appears under its name only when
// whole. Frames are encoded on the encoder's own threads while the caller draws
// the next.
class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Starts the video in out, created by the caller, with the module's encoder;
  // false with a message when the encoder refuses the format or the file's header
  // cannot be written.
  bool Open(const VideoEncoderModule& module, OutputFile out, const VideoFormat& format, std::string& error);

  // Offers the next frame of the VGA: 320 × 200 colour indices and the DAC's
  // colours for them (DacColours), both read before the call returns. At the VGA's rate each frame
  // becomes one of the video; at a lower one, as many as have their moment while
  // it is on screen (none for the frames left out). After a failed write it does
  // nothing and returns false; Finish then reports the failure.
  bool Write(const std::uint8_t* frame, const RgbaTable& colours);

  // Ends the stream and puts the video in place under its name; false with a
  // message when writing failed, and then nothing is put there. A video needs a
  // frame: call it only when FramesWritten() is not 0 or Failed().
  bool Finish(std::string& error);

  // Drops the video; the name keeps what it held. Also done by the destructor.
  void Abandon();

  // With format.frame_hashes, after Finish: each frame's MD5 (VideoEncoder::FrameHashes).
  const std::vector<std::string>& FrameHashes() const { return hashes_; }

  // The video's frames written so far.
  std::uint32_t FramesWritten() const { return written_; }
  bool Failed() const;
  // Opened, and neither finished nor abandoned yet.
  bool IsOpen() const { return encoder_ != nullptr; }

 private:
  // The picture step: the frame in its colours, drawn at the size the encoder
  // takes it (the VGA's own, enlarged by the encoder's point sampling, or the
  // video's with the beam or the sharp step). Returns that size.
  std::pair<int, int> draw_picture(const std::uint8_t* frame);

  std::unique_ptr<VideoEncoder> encoder_;
  OutputFile file_;
  VideoFormat format_{};
  RgbaTable colours_{};
  std::vector<std::uint32_t> pixels_;
  // The CRT look, or the sharp step where VGA pixels are not whole blocks: the
  // picture drawn at the video's size first, then only converted.
  std::optional<BeamPicture> beam_;
  std::optional<SharpPicture> sharp_;
  std::vector<std::string> hashes_;
  std::uint64_t offered_ = 0;
  std::uint32_t written_ = 0;
};

}  // namespace hosts::headless
