// A video of the intro's frames at the VGA's own rate, encoded with FFmpeg's
// libraries: lossless Matroska, H.264 MP4 for video sites, VP9 WebM.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hosts/headless/output_file.h"
#include "hosts/shared/beam_profile.h"
#include "platform/vga_dac.h"

namespace hosts::headless {

// Mode 13h scans 449 lines of 800 dots at 25.175 MHz: about 70.086 frames a second.
inline constexpr int kVgaFramesPerSecondNumerator = 25'175'000;
inline constexpr int kVgaFramesPerSecondDenominator = 800 * 449;

enum class VideoCodec {
  kLossless,  // Matroska, every frame the exact picture
  kH264,      // MP4, 4:2:0 at a quality that keeps the glyph edges clean
  kVp9,       // WebM, the same picture for browsers that prefer it
};

struct VideoFormat {
  VideoCodec codec;
  int width;
  int height;
  // kCrt draws each line as the monitor's beam (BeamPicture) where the height
  // leaves room for it, and is the sharp look elsewhere.
  Look look = Look::kSharp;
};

// The codec from the file name's extension (.mkv, .mp4, .webm) and the picture size
// from size, "WxH": 320x200, the VGA's own pixels marked 5:6 (tall) in the stream,
// or n × 1600 by n × 1200, each VGA pixel a block of 5n × 6n square pixels (n from 1
// to 4; 4 is the largest H.264 allows at this rate). Without a size, .mkv is
// 320x200 and the others 1600x1200. Nullopt with a one-line message for any other
// extension or size, or a codec these libraries lack.
std::optional<VideoFormat> ChooseVideoFormat(const std::string& path, const std::optional<std::string>& size,
                                             std::string& error);

// One video, written into an output file that appears under its name only when
// whole. FFmpeg's muxers open their file by name, so they write to the output's
// temporary file by its name. Frames are encoded on the encoder's own threads
// while the caller draws the next.
class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Starts the video in out, created by the caller; false with a message when the
  // encoder refuses the format or the file's header cannot be written.
  bool Open(OutputFile out, const VideoFormat& format, std::string& error);

  // Adds one frame: 320 × 200 colour indices and the DAC that colours them, both
  // read before the call returns. After a failed write it does nothing and
  // returns false; Finish then reports the failure.
  bool Write(const std::uint8_t* frame, const platform::DacTable& dac);

  // Ends the stream and puts the video in place under its name; false with a
  // message when writing failed, and then nothing is put there. A video needs a
  // frame: call it only when FramesWritten() is not 0 or Failed().
  bool Finish(std::string& error);

  // Drops the video; the name keeps what it held. Also done by the destructor.
  void Abandon();

  std::uint32_t FramesWritten() const { return written_; }
  bool Failed() const;
  // Opened, and neither finished nor abandoned yet.
  bool IsOpen() const { return encoder_ != nullptr; }

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  std::uint32_t written_ = 0;
};

}  // namespace hosts::headless
