// Names that are not regular files (a FIFO, devices, a socket, a folder), and a
// watch that tells whether anyone opened a FIFO for reading.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

enum class SpecialKind { kFifo, kNullDevice, kZeroDevice, kSocket, kFolder };

struct SpecialFile {
  const char* what;
  SpecialKind kind;
};

// /dev/null reads as an empty file at once, /dev/zero never ends.
inline const std::vector<SpecialFile> kSpecialFiles = {
    {"a FIFO with no writer", SpecialKind::kFifo},
    {"a link to /dev/null", SpecialKind::kNullDevice},
    {"a link to /dev/zero", SpecialKind::kZeroDevice},
    {"a socket", SpecialKind::kSocket},
    {"a folder", SpecialKind::kFolder},
};

// Makes the name at path; false when the system would not.
inline bool MakeSpecial(SpecialKind kind, const std::filesystem::path& path) {
  std::error_code ec;
  switch (kind) {
    case SpecialKind::kFifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case SpecialKind::kNullDevice: std::filesystem::create_symlink("/dev/null", path, ec); return !ec;
    case SpecialKind::kZeroDevice: std::filesystem::create_symlink("/dev/zero", path, ec); return !ec;
    case SpecialKind::kFolder: return std::filesystem::create_directory(path, ec);
    case SpecialKind::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.native().size() >= sizeof address.sun_path) return false;
      std::strcpy(address.sun_path, path.c_str());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      // The socket's name stays in the folder after the descriptor is closed.
      const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      return bound;
    }
  }
  return false;
}

// While it lives, keeps trying to open the FIFO at path for writing without
// waiting. That succeeds only while someone has it open for reading, so a reader
// that waits in open for a writer is let go, and the watch remembers it.
class FifoReaderWatch {
 public:
  explicit FifoReaderWatch(std::filesystem::path path)
      : path_(std::move(path)), thread_([this] { watch(); }) {}
  ~FifoReaderWatch() {
    stop_ = true;
    thread_.join();
  }
  FifoReaderWatch(const FifoReaderWatch&) = delete;
  FifoReaderWatch& operator=(const FifoReaderWatch&) = delete;

  bool SawReader() const { return saw_reader_; }

 private:
  void watch() {
    while (!stop_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        saw_reader_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::filesystem::path path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> saw_reader_{false};
  std::thread thread_;
};

}  // namespace testing_support
