// An animated GIF of a run of frames, at the intro's 70 Hz pace as far as GIF allows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vga_dac.h"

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

  // Opens the file; false with a message when it cannot be written.
  bool Open(const std::string& path, std::string& error);

  // Offers the frame at frame point n; keeps every second one from the first offered.
  void Offer(const std::uint8_t* pixels, const platform::DacTable& dac);

  // Finishes the file; false with a message when writing failed.
  bool Close(std::string& error);

  std::uint32_t FramesWritten() const { return written_; }

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::uint32_t offered_ = 0;
  std::uint32_t written_ = 0;
};

}  // namespace hosts::headless
