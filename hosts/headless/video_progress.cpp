/*
 * Counts finished frames and turns the count and elapsed time into a status line and a closing
 * summary. FrameDone starts the clock at the first finished frame, and both Finish overloads
 * measure from there. Clear wipes a live line, so the summary begins on an empty one; when not
 * live, nothing is drawn before it.
 */
#include "hosts/headless/video_progress.h"

#include <cstdio>

#include "platform/vga_frame.h"

namespace hosts::headless {
namespace {

constexpr auto kLiveInterval = std::chrono::milliseconds(250);

double seconds_between(VideoProgress::Clock::time_point from, VideoProgress::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::string ProgressLine(const std::string& name, std::uint32_t done, std::uint32_t total, double seconds) {
  const double fps = seconds > 0 ? done / seconds : 0.0;
  char text[160];
  // The first frame has zero elapsed time, hence no rate to divide by. Stopping at done >= total
  // also keeps the unsigned total - done below from wrapping.
  if (fps <= 0 || done >= total) {
    std::snprintf(text, sizeof text, "%u of %u frames", done, total);
  } else {
    // Rounded to the nearest second: 500 of 5000 frames in 10 s is 50 fps, so 4500 / 50 = 90 s,
    // shown as 1:30.
    const long left = static_cast<long>((total - done) / fps + 0.5);
    std::snprintf(text, sizeof text, "%u of %u frames, %.0f fps, %ld:%02ld left", done, total, fps, left / 60,
                  left % 60);
  }
  return name + ": " + text;
}

VideoProgress::VideoProgress(std::string name, std::uint32_t total, std::ostream& out, bool live)
    : name_(std::move(name)), total_(total), out_(out), live_(live) {}

void VideoProgress::FrameDone(Clock::time_point now) {
  if (done_++ == 0) start_ = now;
  // After Clear, on_screen_ is false, so the next frame redraws at once without waiting out the
  // interval.
  if (!live_ || (on_screen_ && now - shown_ < kLiveInterval)) return;
  shown_ = now;
  on_screen_ = true;
  // Carriage return and erase to the end of the line: the line is rewritten in place.
  out_ << "\r" << ProgressLine(name_, done_, total_, seconds_between(start_, now)) << "\x1b[K" << std::flush;
}

void VideoProgress::Clear() {
  if (!on_screen_) return;
  out_ << "\r\x1b[K" << std::flush;
  on_screen_ = false;
}

void VideoProgress::Finish(Clock::time_point now) {
  const double taken = done_ > 0 ? seconds_between(start_, now) : 0.0;
  // The cast makes the whole product floating point, so a long video cannot overflow it.
  const double length = done_ * static_cast<double>(platform::kVgaRateDenominator) / platform::kVgaRateNumerator;
  char text[160];
  std::snprintf(text, sizeof text, "%u frames, %.2f s of video, written in %.1f s (%.0f fps)", done_, length, taken,
                taken > 0 ? done_ / taken : 0.0);
  Clear();
  out_ << name_ << ": " << text << '\n' << std::flush;
}

void VideoProgress::Finish(std::uint32_t video_frames, int rate, Clock::time_point now) {
  const double taken = done_ > 0 ? seconds_between(start_, now) : 0.0;
  char text[200];
  // The fps here is done_ over the time taken, not video_frames, which may repeat or skip source
  // frames.
  std::snprintf(text, sizeof text,
                "%u frames at %d a second (%u of the intro), %.2f s of video, written in %.1f s (%.0f fps)", video_frames, rate, done_, rate > 0 ? static_cast<double>(video_frames) / rate : 0.0, taken,
                taken > 0 ? done_ / taken : 0.0);
  Clear();
  out_ << name_ << ": " << text << '\n' << std::flush;
}

}  // namespace hosts::headless
