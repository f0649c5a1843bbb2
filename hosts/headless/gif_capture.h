// An animated GIF of a run of frames, at the intro's 70 Hz pace as far as GIF allows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hosts/headless/output_file.h"
#include "hosts/shared/frame_convert.h"

namespace hosts::headless {

// GIF delays count in hundredths of a second, and browsers play anything below 2
// as 10, so 70 frames a second cannot be written. Every second frame is kept, each
// standing for two VGA frames (2 x 1796/125875 s, 2.854 centiseconds), and each
// delay is the one that brings the total after its frame to the VGA's time for the
// frames so far, rounded to the hundredth: mostly 3, a 2 about every seventh frame,
// and no drift however long the GIF.
class GifCapture {
 public:
  GifCapture();
  ~GifCapture();
  GifCapture(const GifCapture&) = delete;
  GifCapture& operator=(const GifCapture&) = delete;

  // Starts the GIF in out, created by the caller; false with a message when the
  // encoder cannot start.
  bool Open(OutputFile out, std::string& error);

  // Offers the frame at frame point n, with the DAC's colours as the host shows them
  // (DacColours); keeps every second one from the first offered. After a failed write the rest are dropped and Finish reports it.
  void Offer(const std::uint8_t* pixels, const Rgb8Palette& colours);

  // Ends the GIF and puts it in place under its name; false with a message when
  // writing failed, and then nothing is put there. A GIF needs a frame: call it
  // only when FramesWritten() is not 0.
  bool Finish(std::string& error);

  // Drops the GIF; the name keeps what it held. Also done by the destructor.
  void Abandon();

  std::uint32_t FramesWritten() const { return written_; }
  // Opened, and neither finished nor abandoned yet.
  bool IsOpen() const { return encoder_ != nullptr; }

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  std::uint32_t offered_ = 0;
  std::uint32_t written_ = 0;
};

// The delay of the GIF's kept frame number kept (from 0) in hundredths of a
// second: the VGA's time after it, rounded, less that after the one before.
int GifFrameDelay(std::uint32_t kept);

}  // namespace hosts::headless
