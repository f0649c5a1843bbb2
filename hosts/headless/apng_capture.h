// An animated PNG of a run of frames: every frame at the VGA's own rate, indexed,
// each after the first only the rectangle that changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hosts/headless/output_file.h"
#include "hosts/shared/frame_convert.h"

namespace hosts::headless {

// An APNG frame's delay is a fraction of 16-bit numbers, so the VGA's 1796/125875 s
// cannot be written as it is. Each delay is counted in fiftieths of a millisecond
// (713 or 714 of them) so that the total after every frame is the VGA's time to
// within 10 µs; FFmpeg reads them in hundred-thousandths of a second, exactly.
inline constexpr std::uint16_t kApngDelayDenominator = 50000;

// The delay of frame number frame (from 0) in 1/kApngDelayDenominator s.
std::uint16_t ApngFrameDelay(std::uint32_t frame);

// The palette is the whole animation's: the DAC's rotation only moves colours
// between registers, so the frames' colours together stay within 256, each frame's
// pixels given the index of their colour there. The animation is kept in memory
// until Finish, which writes the frame count and the palette before the frames.
class ApngCapture {
 public:
  ApngCapture();
  ~ApngCapture();
  ApngCapture(const ApngCapture&) = delete;
  ApngCapture& operator=(const ApngCapture&) = delete;

  // Starts the animation in out, created by the caller.
  void Open(OutputFile out);

  // The next frame: 320 x 200 indices and the DAC's colours for them.
  void Offer(const std::uint8_t* pixels, const Rgb8Palette& colours);

  // Writes the animation and puts it in place under its name; false with a
  // message when writing failed, or when the frames' colours came to more than
  // 256, and then nothing is put there. Call it only when FramesWritten() is not 0.
  bool Finish(std::string& error);

  // Drops the animation; the name keeps what it held. Also done by the destructor.
  void Abandon();

  std::uint32_t FramesWritten() const;
  bool IsOpen() const { return state_ != nullptr; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hosts::headless
