// A video of the intro's frames at the VGA's own rate, encoded with FFmpeg's
// libraries: lossless Matroska, H.264 MP4 for video sites, VP9 WebM.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
};

// The codec from the file name's extension (.mkv, .mp4, .webm) and the picture size
// from size, "WxH": 320x200, the VGA's own pixels marked 5:6 (tall) in the stream,
// or n × 1600 by n × 1200, each VGA pixel a block of 5n × 6n square pixels (n from 1
// to 4; 4 is the largest H.264 allows at this rate). Without a size, .mkv is
// 320x200 and the others 1600x1200. Nullopt with a one-line message for any other
// extension or size, or a codec these libraries lack.
std::optional<VideoFormat> ChooseVideoFormat(const std::string& path, const std::optional<std::string>& size,
                                             std::string& error);

// Writes the file through a temporary one beside it, renamed when whole: the name
// asked for holds a whole video or nothing. Frames are encoded on the encoder's own
// threads while the caller draws the next.
class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();  // an unfinished video is discarded
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Creates the temporary file and starts the encoder; false with a message when
  // the file cannot be created there or the encoder refuses the format.
  bool Open(const std::string& path, const VideoFormat& format, std::string& error);

  // Adds one frame: 320 × 200 colour indices and the DAC that colours them, both
  // read before the call returns. After a failed write it does nothing and
  // returns false; Close then reports the failure.
  bool Write(const std::uint8_t* frame, const platform::DacTable& dac);

  // Finishes the stream and gives the file its name. A video without frames is
  // removed instead and not created. False with a message when any write failed
  // (nothing is left under the name then).
  bool Close(std::string& error);

  std::uint32_t FramesWritten() const { return written_; }

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  std::uint32_t written_ = 0;
};

}  // namespace hosts::headless
