// How far a video has got, on standard error: a line rewritten in place while a
// terminal watches, one closing line otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace hosts::headless {

// "NAME: DONE of TOTAL frames, FPS fps, M:SS left": the rate over seconds so far,
// the time left at that rate.
std::string ProgressLine(const std::string& name, std::uint32_t done, std::uint32_t total, double seconds);

class VideoProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // total is the number of frames the video is expected to get; live rewrites the
  // line as frames arrive, which only a terminal shows well.
  VideoProgress(std::string name, std::uint32_t total, std::ostream& out, bool live);

  // One more frame written; a live line changes at most a few times a second.
  void FrameDone(Clock::time_point now = Clock::now());

  // Takes a live line off the screen before other output; the next frame puts it back.
  void Clear();

  // The closing line: frames written, seconds of video, time taken.
  void Finish(Clock::time_point now = Clock::now());
  // The same for a video at rate frames a second that got video_frames of them
  // from the intro's frames done.
  void Finish(std::uint32_t video_frames, int rate, Clock::time_point now = Clock::now());

 private:
  std::string name_;
  std::uint32_t total_;
  std::ostream& out_;
  bool live_;
  std::uint32_t done_ = 0;
  Clock::time_point start_{};
  Clock::time_point shown_{};
  bool on_screen_ = false;
};

}  // namespace hosts::headless
