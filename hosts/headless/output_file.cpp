#include "hosts/headless/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace hosts::headless {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 64 * 1024;
// Room for ".", the suffix and mkostemp's six letters within a 255-byte name.
constexpr std::size_t kLongestKeptName = 200;

std::string message(const char* what, const std::string& path, int error_number) {
  return std::string(what) + " " + path + ": " + std::strerror(error_number);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A write that a signal interrupts fails: the capture tool's only handlers are
// those of its stop signals, which end the run.
bool write_all(int fd, const unsigned char* data, std::size_t size, int& error_number) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      error_number = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The descriptor that name is a name of in this process's own folders of open
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N), or -1.
int descriptor_named(const std::string& name) {
  const std::string path = fs::absolute(name).lexically_normal().string();
  constexpr std::pair<std::string_view, int> kStandard[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto& [standard, fd] : kStandard) {
    if (path == standard) return fd;
  }
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                        std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
    const std::string_view digits = std::string_view(path).substr(folder.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (ec == std::errc{} && end == digits.data() + digits.size()) return fd;
  }
  return -1;
}

// As many links as the kernel follows in one name.
constexpr int kMostLinks = 40;

// The next name when path is a symbolic link; false when it is not one.
bool follow_link(std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return false;
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return false;
  const fs::path next(std::string(target, static_cast<std::size_t>(n)));
  path = (next.is_absolute() ? next : fs::path(path).parent_path() / next).string();
  return true;
}

// The descriptor path names, followed through symbolic links, or -1.
int descriptor_behind(std::string path) {
  for (int link = 0; link <= kMostLinks; ++link) {
    if (const int fd = descriptor_named(path); fd >= 0) return fd;
    if (!follow_link(path)) return -1;
  }
  return -1;
}

}  // namespace

std::string OutputIdentity(const std::string& path) {
  if (const int fd = descriptor_behind(path); fd >= 0) return "descriptor " + std::to_string(fd);
  // A link that leads nowhere yet names the file it would make.
  std::string followed = path;
  for (int link = 0; link < kMostLinks && follow_link(followed); ++link) {
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(followed, ec);
  if (ec) return path;
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : canonical).string();
}

OutputFile::~OutputFile() { Abandon(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      writing_path_(std::move(other.writing_path_)),
      fd_(std::exchange(other.fd_, -1)),
      direct_(other.direct_),
      descriptor_(other.descriptor_),
      error_number_(other.error_number_),
      buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    writing_path_ = std::move(other.writing_path_);
    fd_ = std::exchange(other.fd_, -1);
    direct_ = other.direct_;
    descriptor_ = other.descriptor_;
    error_number_ = other.error_number_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

bool OutputFile::Create(const std::string& path, std::string& error) {
  Abandon();
  path_ = path;
  error_number_ = 0;
  buffer_.clear();
  if (path.empty()) {
    error = "cannot create an output with an empty name";
    return false;
  }
  if (const int named_fd = descriptor_behind(path); named_fd >= 0) {
    // One of this process's descriptors by name: written through a copy of it, so
    // the bytes go where that descriptor writes, after what went there before
    // (standard output redirected to a file keeps the intro's lines).
    const int flags = ::fcntl(named_fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      error = message("cannot create", path, EBADF);
      return false;
    }
    fd_ = ::fcntl(named_fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
      error = message("cannot create", path, errno);
      return false;
    }
    direct_ = true;
    descriptor_ = true;
    target_ = path;
    writing_path_ = path;
    return true;
  }
  descriptor_ = false;
  target_ = path;
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
    std::error_code ec;
    target_ = fs::weakly_canonical(path, ec).string();
    if (ec) {
      error = message("cannot create", path, ec.value());
      return false;
    }
  }

  struct stat existing {};
  mode_t mode = 0;
  if (::stat(target_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      error = message("cannot create", path, EISDIR);
      return false;
    }
    if (!S_ISREG(existing.st_mode)) {
      // A device or FIFO takes the bytes as they come; O_TRUNC means nothing to it.
      fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) {
        error = message("cannot create", path, errno);
        return false;
      }
      direct_ = true;
      writing_path_ = target_;
      return true;
    }
    mode = existing.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = new_file_mode();
  } else {
    error = message("cannot create", path, errno);
    return false;
  }

  const fs::path target(target_);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();
  // Appended, not "." + name: that inserts at the front, where GCC 12 at -O3 warns
  // of an overlap that cannot happen (-Wrestrict inside <string>, a false positive).
  std::string hidden = ".";
  hidden.append(name, 0, kLongestKeptName).append(".XXXXXX");
  std::string pattern = (folder / hidden).string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = message("cannot create", path, errno);
    return false;
  }
  direct_ = false;
  writing_path_ = pattern;
  // mkostemp makes the file readable by its owner only.
  if (::fchmod(fd_, mode) != 0) {
    const int e = errno;
    close_and_remove();
    error = message("cannot create", path, e);
    return false;
  }
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || error_number_ != 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (buffer_.size() + size > kBufferSize) {
    if (!flush()) return false;
    if (size >= kBufferSize) {
      int e = 0;
      if (!write_all(fd_, bytes, size, e)) fail(e);
      return error_number_ == 0;
    }
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

off_t OutputFile::Seek(off_t offset, int whence) {
  if (fd_ < 0 || !flush()) return -1;
  const off_t at = ::lseek(fd_, offset, whence);
  if (at < 0) fail(errno);
  return at;
}

bool OutputFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + path_ + ": it was not created";
    return false;
  }
  flush();
  // A file renamed into place before its blocks reach the disk can be found empty
  // after a crash; a device has nothing to sync.
  if (error_number_ == 0 && !direct_ && ::fsync(fd_) != 0) fail(errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && error_number_ == 0) fail(errno);
  if (error_number_ == 0 && !direct_ && ::rename(writing_path_.c_str(), target_.c_str()) != 0) fail(errno);
  if (error_number_ != 0) {
    if (!direct_) ::unlink(writing_path_.c_str());
    error = message("cannot write", path_, error_number_);
    return false;
  }
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0) close_and_remove();
}

bool OutputFile::flush() {
  if (error_number_ != 0) return false;
  int e = 0;
  if (!write_all(fd_, buffer_.data(), buffer_.size(), e)) fail(e);
  buffer_.clear();
  return error_number_ == 0;
}

void OutputFile::fail(int error_number) {
  if (error_number_ == 0) error_number_ = error_number;
}

void OutputFile::close_and_remove() {
  ::close(std::exchange(fd_, -1));
  if (!direct_) ::unlink(writing_path_.c_str());
  buffer_.clear();
}

}  // namespace hosts::headless
