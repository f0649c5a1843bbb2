#include "hosts/terminal/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/shared/frame_pacer.h"
#include "hosts/shared/host_run.h"
#include "hosts/shared/key_path.h"
#include "hosts/shared/screenshot.h"
#include "hosts/shared/stop_signals.h"
#include "hosts/terminal/terminal_keys.h"
#include "hosts/terminal/terminal_link.h"
#include "hosts/terminal/terminal_renderer.h"
#include "hosts/terminal/terminal_session.h"
#include "platform/host.h"
#include "platform/dos_file.h"
#include "platform/run_time.h"
#include "platform/video_bios.h"

namespace hosts::terminal {
namespace {

using Clock = FramePacer::Clock;

constexpr std::size_t kReadChunk = 256;
constexpr int kMaxReadsPerFrame = 16;
// Without a descriptor of its own that does not block, a frame goes out on
// standard output in blocking writes of at most this size.
constexpr std::size_t kBlockingWriteChunk = 4096;
// Asked after each frame: the terminal's answer (CSI 0 n) says it has taken it.
constexpr std::string_view kStatusRequest = "\x1b[5n";
// How long leaving the picture waits for the answer to the last frame, which
// would otherwise reach the shell as typed text.
constexpr int kLastAnswerWaitMs = 100;

class TerminalHost final : public platform::Host {
 public:
  TerminalHost(const TerminalCapabilities& capabilities, const PictureMode& mode, const StopSignals& stop_signals)
      : start_(Clock::now()),
        capabilities_(capabilities),
        // A terminal that took the image but not its edit gets whole images.
        renderer_(MakeRenderer(mode, capabilities.sixel_registers, capabilities.sixel_width, capabilities.sixel_height,
                               !capabilities.kitty_graphics || capabilities.kitty_frame_edits)),
        stop_signals_(stop_signals),
        link_(capabilities.answers) {
    SetLeaveSequence(renderer_->LeaveSequence(), capabilities.kitty_keyboard);
    keys_.SetKittyProtocol(capabilities.kitty_keyboard);
  }

  ~TerminalHost() override {
    end_picture();
    write_kept_lines();
  }

  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void VideoModeChanged(std::uint8_t mode) override {
    if (mode == platform::kGraphicsMode) {
      if (!picture_) begin_picture();
    } else if (platform::IsTextMode(mode)) {
      end_picture();
    }
  }

  void FramePoint(std::uint32_t frame) override {
    if (frame == 0) pacer_.Restart();
    if (TakeResumed() && picture_) {
      // The shell had the terminal while we were stopped.
      picture_ = ResumePictureScreen();
      restart_output();
      pacer_.Restart();
    }
    frame_ = frame;
    read_keys();
    // A request to stop from outside, or a terminal gone, is the Esc key going down
    // and staying down: the program ends through its own shutdown.
    if (stop_signals_.Requested() || lost_) key_path_.PressEscape();
    key_path_.Deliver();
    if (picture_ && !lost_) {
      if (TakeResize()) geometry_ = query_geometry();
      if (pending_.empty() && link_.MaySend(Clock::now())) render();
      if (link_.TakeFellSilent()) note_silence();
      send_until(pacer_.NextDue());
    }
    pacer_.Wait();
  }

  // The run time writes its error report before it tells the host the program has
  // ended, and with the graphics mode still set: the terminal comes back first so
  // the report appears on the normal screen.
  void ConsoleOutput(std::string_view text) override {
    end_picture();
    if (stop_signals_.Requested() || lost_) {
      // Asked to stop, or the terminal gone: the closing lines must not hold the
      // process on a terminal that takes nothing.
      std::fflush(stdout);
      if (!WriteWithin(text)) platform::SetIOError(platform::kWriteError);
      return;
    }
    platform::Host::ConsoleOutput(text);
  }

  void ConsoleCleared() override {
    end_picture();
    platform::Host::ConsoleCleared();
  }

  void ProgramEnded(int) override {
    end_picture();
    write_kept_lines();
  }

 private:
  void begin_picture() {
    // Stopped before the picture was up: the program ends at its first frame point
    // without it.
    if (stop_signals_.Requested()) return;
    picture_ = EnterPictureScreen();
    geometry_ = query_geometry();
    restart_output();
  }

  void restart_output() {
    renderer_->Invalidate();
    colours_.Invalidate();
    pending_.clear();
    sent_ = 0;
    link_.Forget();
    // Whatever the last frame left open was closed as the terminal was given back.
    open_.Reset();
    SetFrameOpen("");
  }

  void end_picture() {
    if (!picture_) return;
    picture_ = false;
    if (link_.Waiting() && !lost_) wait_for_last_answer();
    pending_.clear();
    sent_ = 0;
    link_.Forget();
    renderer_->Invalidate();
    LeavePictureScreen();
    open_.Reset();
  }

  // After the program's last words: the text screen was cleared before them.
  void write_kept_lines() {
    std::fputs(kept_lines_.c_str(), stderr);
    kept_lines_.clear();
  }

  TerminalGeometry query_geometry() const {
    const TerminalSize size = QueryTerminalSize();
    TerminalGeometry geometry{.columns = size.columns, .rows = size.rows,
                              .cell_width = capabilities_.cell_width, .cell_height = capabilities_.cell_height};
    if (size.columns > 0 && size.rows > 0 &&
        CellSizeKnown(size.pixel_width / size.columns, size.pixel_height / size.rows)) {
      geometry.cell_width = size.pixel_width / size.columns;
      geometry.cell_height = size.pixel_height / size.rows;
    }
    return geometry;
  }

  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
  }

  void render() {
    const bool palette_changed = colours_.Refresh();
    const FrameView frame{.pixels = platform::FrameBuffer(), .palette = &colours_.Palette(),
                          .palette_changed = palette_changed};
    renderer_->Render(frame, geometry_, pending_);
    if (!pending_.empty() && link_.Asks()) pending_ += kStatusRequest;
    sent_ = 0;
    pending_begun_ = Clock::now();
  }

  // Reads what the terminal sent: keys for the keyboard, and answers. End of file
  // or an error on the terminal means it is gone.
  void read_keys() {
    if (!PictureScreenActive() || lost_) return;
    set1_.clear();
    bool any = false;
    std::uint8_t bytes[kReadChunk];
    for (int reads = 0; reads < kMaxReadsPerFrame; ++reads) {
      pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
      const int ready = ::poll(&input, 1, 0);
      if (ready <= 0) break;
      if ((input.revents & POLLIN) == 0) {
        if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lose_terminal();
        break;
      }
      const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
        // Readable yet nothing to read: the other side has gone.
        lose_terminal();
        break;
      }
      if (count < 0) break;
      keys_.Feed(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)), now_ms(), set1_);
      any = true;
    }
    if (!any) keys_.Tick(now_ms(), set1_);
    const ScreenshotPresses presses = TakeScreenshotKeys(set1_, screenshot_keys_);
    if (presses.frame) keep_screen();
    if (presses.clip) keep_lines(KeepLastSeconds(frame_, key_path_.Delivered()) + "\n");
    keep_lines(FinishedClips());
    if (!set1_.empty()) key_path_.Set1Bytes(set1_);
    link_.Answered(keys_.TakeStatusReports(), Clock::now());
  }

  // The terminal stopped answering: said once, where it does not spoil the picture.
  void note_silence() {
    const std::string line = "zeltogram: the terminal stopped answering; frames are paced by the clock\n";
    if (::isatty(STDERR_FILENO) != 0) {
      kept_lines_ += line;
    } else {
      std::fputs(line.c_str(), stderr);
    }
  }

  // F12 keeps the frame in two files, Shift+F12 the last ten seconds; the line
  // naming them waits for the program's end when standard error is the terminal
  // the picture is on.
  void keep_screen() { keep_lines(KeepScreen(frame_) + "\n"); }
  void keep_lines(const std::string& lines) {
    if (lines.empty()) return;
    if (::isatty(STDERR_FILENO) != 0) {
      kept_lines_ += lines;
    } else {
      std::fputs(lines.c_str(), stderr);
    }
  }

  void lose_terminal() {
    lost_ = true;
    pending_.clear();
    sent_ = 0;
  }

  // Sends the rendered frame until it is through or the next frame is due.
  void send_until(Clock::time_point due) {
    const int fd = PictureOutput();
    const bool blocking = !NonBlockingOutput();
    while (sent_ < pending_.size()) {
      std::size_t size = pending_.size() - sent_;
      if (blocking && size > kBlockingWriteChunk) size = kBlockingWriteChunk;
      const ssize_t written = ::write(fd, pending_.data() + sent_, size);
      if (written > 0) {
        open_.Feed(std::string_view(pending_).substr(sent_, static_cast<std::size_t>(written)));
        sent_ += static_cast<std::size_t>(written);
        SetFrameOpen(open_.Closing());
        // Less than asked: the terminal's buffer is full, and another write would
        // only say so. Wait until it takes more.
        if (!blocking && static_cast<std::size_t>(written) < size && !wait_for_room(fd, due)) return;
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_for_room(fd, due)) return;
        continue;
      }
      lose_terminal();
      return;
    }
    if (!pending_.empty()) link_.Written(pending_.size(), pending_begun_, Clock::now());
    pending_.clear();
    sent_ = 0;
  }

  // Waits until fd takes bytes again, at most until due; false when it did not.
  static bool wait_for_room(int fd, Clock::time_point due) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    if (left <= 0) return false;
    pollfd output{.fd = fd, .events = POLLOUT, .revents = 0};
    return ::poll(&output, 1, static_cast<int>(left)) > 0;
  }

  void wait_for_last_answer() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kLastAnswerWaitMs);
    std::vector<std::uint8_t> ignored;
    while (link_.Waiting()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
      if (::poll(&input, 1, static_cast<int>(left)) <= 0 || (input.revents & POLLIN) == 0) return;
      std::uint8_t bytes[kReadChunk];
      const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (count <= 0) return;
      keys_.Feed(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)), now_ms(), ignored);
      link_.Answered(keys_.TakeStatusReports(), Clock::now());
    }
  }

  Clock::time_point start_;
  TerminalCapabilities capabilities_;
  std::unique_ptr<TerminalRenderer> renderer_;
  const StopSignals& stop_signals_;
  bool picture_ = false;
  bool lost_ = false;
  TerminalLink link_;
  OpenSequences open_;  // what the bytes written so far leave open
  Clock::time_point pending_begun_;
  TerminalGeometry geometry_;
  DacColours colours_;
  TerminalKeyDecoder keys_;
  KeyPath key_path_;
  FramePacer pacer_;
  std::string pending_;
  std::size_t sent_ = 0;
  std::vector<std::uint8_t> set1_;
  std::uint32_t frame_ = 0;
  ScreenshotKeyState screenshot_keys_;
  std::string kept_lines_;
};

PictureChoice choice_from_environment() {
  const char* value = std::getenv(kModeVariable);
  if (value == nullptr) return PictureChoice::kAuto;
  if (const auto choice = ParsePictureChoice(value)) return *choice;
  std::fprintf(stderr, "zeltogram: %s=%s is not one of kitty, sixel, truecolor, 256, 16, ascii, auto; choosing by itself\n",
               kModeVariable, value);
  return PictureChoice::kAuto;
}

}  // namespace

bool TerminalAvailable() { return ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0; }

int RunTerminal(const ProgramRun& run, PictureChoice choice) {
  int exit_code = 0;
  {
    // Every signal is handled before anything is written (a line on standard
    // error may meet a reader that quit) or the terminal is first changed (the
    // questions turn its echo off), and until it is given back.
    const StopSignals stop_signals(&GiveTerminalBack);
    InstallSignalHandlers();
    if (choice == PictureChoice::kAuto) choice = choice_from_environment();
    const TerminalCapabilities capabilities = ProbeTerminal(stop_signals);
    if (!capabilities.answers && !stop_signals.Requested()) {
      // Before the picture: the line stays on the normal screen.
      std::fputs("zeltogram: the terminal did not answer; frames are paced by the clock\n", stderr);
    }
    const PictureMode mode = ChoosePictureMode(capabilities, choice);
    {
      TerminalHost host(capabilities, mode, stop_signals);
      exit_code = RunOnHost(host, run);
    }
    RemoveSignalHandlers();
  }
  return exit_code;
}

}  // namespace hosts::terminal
