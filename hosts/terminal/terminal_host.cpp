#include "hosts/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/frame_pacer.h"
#include "hosts/shared/host_run.h"
#include "hosts/shared/scancode_set1.h"
#include "platform/host.h"
#include "platform/keyboard_controller.h"
#include "hosts/terminal/terminal_renderer.h"
#include "hosts/terminal/terminal_session.h"
#include "hosts/terminal/terminal_keys.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace hosts::terminal {
namespace {

using Clock = FramePacer::Clock;

constexpr std::size_t kReadChunk = 256;
constexpr int kMaxReadsPerFrame = 16;
// Without a descriptor of its own (the terminal cannot be opened by name) a frame
// goes out on standard output in blocking writes of at most this size.
constexpr std::size_t kBlockingWriteChunk = 4096;

// The frames go out through a descriptor of the terminal's own that does not
// block, so a terminal slower than the intro (a remote one) never holds the
// program up: a frame not yet sent when the next is due keeps going out, and new
// frames are rendered only once it is through, so the terminal shows the newest
// frame it can keep up with while the intro keeps its speed. The descriptor is
// opened afresh, not made non-blocking in place, because standard output's open
// file is shared with the shell.
int open_frame_output() {
  const char* name = ::ttyname(STDOUT_FILENO);
  if (name == nullptr) return -1;
  return ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

class TerminalHost final : public platform::Host {
 public:
  TerminalHost() : start_(Clock::now()), frame_output_(open_frame_output()) {}

  ~TerminalHost() override {
    end_picture();
    if (frame_output_ >= 0) ::close(frame_output_);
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
      size_ = QueryTerminalSize();
      renderer_.Invalidate();
      pending_.clear();
      sent_ = 0;
      pacer_.Restart();
    }
    read_keys();
    if (TakeStopRequest()) {
      // A request to stop from outside is the Esc key going down and staying down.
      const std::uint8_t esc[] = {kEscMake};
      platform::QueueKeyboardBytes(esc);
    }
    if (picture_ && !output_lost_) {
      if (TakeResize()) size_ = QueryTerminalSize();
      if (pending_.empty()) {
        renderer_.Render(platform::FrameBuffer(), platform::DacRegisters(), size_.columns, size_.rows, pending_);
        sent_ = 0;
      }
      send_until(pacer_.NextDue());
    }
    pacer_.Wait();
  }

  // The run time writes its error report before it tells the host the program has
  // ended, and with the graphics mode still set: the terminal comes back first so
  // the report appears on the normal screen.
  void ConsoleOutput(std::string_view text) override {
    end_picture();
    platform::Host::ConsoleOutput(text);
  }

  void ConsoleCleared() override {
    end_picture();
    platform::Host::ConsoleCleared();
  }

  void ProgramEnded(int) override { end_picture(); }

 private:
  void begin_picture() {
    picture_ = EnterPictureScreen();
    size_ = QueryTerminalSize();
    renderer_.Invalidate();
    pending_.clear();
    sent_ = 0;
  }

  void end_picture() {
    if (!picture_) return;
    picture_ = false;
    pending_.clear();
    sent_ = 0;
    renderer_.Invalidate();
    LeavePictureScreen();
  }

  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
  }

  void read_keys() {
    if (!PictureScreenActive()) return;
    set1_.clear();
    bool any = false;
    std::uint8_t bytes[kReadChunk];
    for (int reads = 0; reads < kMaxReadsPerFrame; ++reads) {
      pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
      if (::poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) break;
      const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (count <= 0) break;
      keys_.Feed(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)), now_ms(), set1_);
      any = true;
    }
    if (!any) keys_.Tick(now_ms(), set1_);
    if (!set1_.empty()) platform::QueueKeyboardBytes(set1_);
  }

  // Sends the rendered frame until it is through or the next frame is due.
  void send_until(Clock::time_point due) {
    while (sent_ < pending_.size()) {
      const int fd = frame_output_ >= 0 ? frame_output_ : STDOUT_FILENO;
      std::size_t size = pending_.size() - sent_;
      if (frame_output_ < 0 && size > kBlockingWriteChunk) size = kBlockingWriteChunk;
      const ssize_t written = ::write(fd, pending_.data() + sent_, size);
      if (written > 0) {
        sent_ += static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        if (left <= 0) return;
        pollfd output{.fd = fd, .events = POLLOUT, .revents = 0};
        if (::poll(&output, 1, static_cast<int>(left)) <= 0) return;
        continue;
      }
      // The terminal is gone (hung up): nothing more is drawn.
      output_lost_ = true;
      break;
    }
    pending_.clear();
    sent_ = 0;
  }

  Clock::time_point start_;
  int frame_output_;
  bool picture_ = false;
  bool output_lost_ = false;
  TerminalSize size_;
  TerminalRenderer renderer_;
  TerminalKeyDecoder keys_;
  FramePacer pacer_;
  std::string pending_;
  std::size_t sent_ = 0;
  std::vector<std::uint8_t> set1_;
};

}  // namespace

bool TerminalAvailable() { return ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0; }

int RunTerminal(int (*program)(), const std::string& dos_directory) {
  InstallSignalHandlers();
  int exit_code = 0;
  {
    TerminalHost host;
    exit_code = RunOnHost(host, program, {}, dos_directory);
  }
  RemoveSignalHandlers();
  return exit_code;
}

}  // namespace hosts::terminal
