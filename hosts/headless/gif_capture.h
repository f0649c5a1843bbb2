// An animated GIF of a run of frames, at the intro's 70 Hz pace as far as GIF allows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hosts/headless/output_file.h"
#include "hosts/shared/frame_convert.h"

namespace hosts::headless {

// GIF delays count in hundredths of a second, and browsers play anything below 2
// as 10, so 70 frames a second cannot be written. Every second frame is kept and
// the delays run 3,3,3,3,3,3,2: seven kept frames in 20 centiseconds, which is
// exactly 35 kept frames a second and so the intro's 70 drawn ones.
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

}  // namespace hosts::headless
