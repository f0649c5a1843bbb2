// The headless host's outputs behind one lifecycle: each is created before the run
// (a name that cannot be written stops the run before it starts), takes the frames
// of its range as they are drawn, is finished when its range is over or the intro
// has ended, and is abandoned, leaving nothing under its name, after a stop signal.
// Every one writes through an OutputFile: beside its name, renamed when whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "hosts/shared/frame_convert.h"

namespace hosts::headless {

// What an output hands back to the host: one-line messages, and writes that failed.
class OutputReports {
 public:
  virtual ~OutputReports() = default;
  // A line for standard error, after the tool's name.
  virtual void Report(const std::string& message) = 0;
  // A write failed: the run ends with 74; the message is reported unless a stop
  // signal interrupted the write.
  virtual void Failed(const std::string& error) = 0;
};

// How the run went, for the messages of outputs that did not get all their frames.
struct RunEnd {
  // The last frame point reached, if any.
  std::optional<std::uint32_t> last_point;
  // "the intro ended at frame point N" or "... before its first frame point".
  std::string ended;
};

class CaptureOutput {
 public:
  // Takes frame points first to last; an output that takes none (the text screen)
  // has an empty range.
  // finish_at_last: it is put in place at its last frame, before the run ends
  // (a stop signal after that leaves it whole).
  CaptureOutput(std::string file, std::uint32_t first, std::uint32_t last, bool finish_at_last)
      : file_(std::move(file)), first_(first), last_(last), finish_at_last_(finish_at_last) {}
  virtual ~CaptureOutput() = default;
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  // The name asked for.
  const std::string& File() const { return file_; }

  // The first frame point from frame on that it takes, while it is open and its
  // range is not over; nullopt when there is none.
  std::optional<std::uint32_t> NextFrame(std::uint32_t frame) const {
    if (!IsOpen() || done_ || first_ > last_ || frame > last_) return std::nullopt;
    return std::max(frame, first_);
  }
  bool Takes(std::uint32_t frame) const { return NextFrame(frame) == frame; }

  // Creates the file beside its name and starts the format; false with a message
  // when it cannot.
  virtual bool Create(std::string& error) = 0;

  // The frame at frame point frame, one of its range, and the DAC's colours for it.
  void Take(std::uint32_t frame, const std::uint8_t* pixels, const DacColours& colours, OutputReports& reports) {
    take(frame, pixels, colours, reports);
    if (finish_at_last_ && frame == last_ && IsOpen()) {
      // Done at its last frame, before the intro's closing lines reach the terminal.
      done_ = true;
      finish(RunEnd{frame, ""}, reports);
    }
  }

  // After the run, for an output its range did not finish: puts it in place, or
  // says why there is nothing to put there.
  void Finish(const RunEnd& end, OutputReports& reports) {
    if (!IsOpen() || done_) return;
    done_ = true;
    finish(end, reports);
  }

  // After a stop signal: drops the file unless it is whole and named. True when
  // something was dropped, for the line that names them.
  bool Abandon() {
    const bool open = IsOpen();
    abandon();
    done_ = true;
    return open;
  }

  virtual bool IsOpen() const = 0;

  // Before other output on standard error: a progress line leaves the screen.
  virtual void ClearLine() {}

 protected:
  std::uint32_t First() const { return first_; }
  std::uint32_t Last() const { return last_; }

 private:
  virtual void take(std::uint32_t frame, const std::uint8_t* pixels, const DacColours& colours,
                    OutputReports& reports) = 0;
  // end.ended is empty when its range finished it.
  virtual void finish(const RunEnd& end, OutputReports& reports) = 0;
  virtual void abandon() = 0;

  std::string file_;
  std::uint32_t first_;
  std::uint32_t last_;
  bool finish_at_last_;
  bool done_ = false;
};

// An output that takes no frame: the range that is empty.
inline constexpr std::uint32_t kNoFrame = std::numeric_limits<std::uint32_t>::max();

}  // namespace hosts::headless
