#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/run_time.h"

namespace platform {
namespace {

// DOS gave a program 20 handles, five of them taken by the standard devices.
constexpr int kHandles = 15;

struct FileTable {
  std::array<int, kHandles> fd{};  // host descriptor + 1; 0 is free
  int pending = 0;
};
FileTable files;
std::string current_directory = ".";

int dos_code(int err) {
  switch (err) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    default: return kDosAccessDenied;
  }
}

int host_fd(const File& file) {
  if (file.handle == 0 || file.handle > kHandles) return -1;
  return files.fd[file.handle - 1] - 1;
}

}  // namespace

void OpenFile(File& file, std::string_view name) {
  if (host_fd(file) >= 0) CloseFile(file);
  file.handle = 0;
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    SetIOError(kDosFileNotFound);
    return;
  }
  int slot = 0;
  while (slot < kHandles && files.fd[slot] != 0) ++slot;
  if (slot == kHandles) {
    SetIOError(kDosTooManyOpenFiles);
    return;
  }
  const std::string path = current_directory + "/" + std::string(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int code = dos_code(errno);
    // DOS tells a missing folder (path not found) from a missing file.
    if (code == kDosFileNotFound) {
      struct stat parent {};
      const std::string folder = path.substr(0, path.rfind('/'));
      if (::stat(folder.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) code = kDosPathNotFound;
    }
    SetIOError(code);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetIOError(kDosAccessDenied);
    return;
  }
  files.fd[slot] = fd + 1;
  file.handle = static_cast<std::uint16_t>(slot + 1);
}

void ReadFile(File& file, void* buffer, std::uint16_t count, std::uint16_t* got) {
  const int fd = host_fd(file);
  if (got != nullptr) *got = 0;
  if (fd < 0) {
    SetIOError(kFileNotOpen);
    return;
  }
  std::size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (got != nullptr) {
    *got = static_cast<std::uint16_t>(done);
  } else if (done < count) {
    SetIOError(kReadError);
  }
}

void SeekFile(File& file, std::int32_t offset) {
  const int fd = host_fd(file);
  if (fd < 0) {
    SetIOError(kFileNotOpen);
    return;
  }
  if (offset < 0 || ::lseek(fd, offset, SEEK_SET) < 0) SetIOError(kDosAccessDenied);
}

std::int32_t FileSize(File& file) {
  const int fd = host_fd(file);
  if (fd < 0) {
    SetIOError(kFileNotOpen);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size > INT32_MAX) {
    SetIOError(kDosAccessDenied);
    return -1;
  }
  return static_cast<std::int32_t>(st.st_size);
}

bool AtEndOfFile(File& file) {
  const int fd = host_fd(file);
  if (fd < 0) {
    SetIOError(kFileNotOpen);
    return true;
  }
  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
  struct stat st {};
  if (pos < 0 || ::fstat(fd, &st) != 0) {
    SetIOError(kDosAccessDenied);
    return true;
  }
  return pos >= st.st_size;
}

void CloseFile(File& file) {
  const int fd = host_fd(file);
  if (fd < 0) {
    SetIOError(kFileNotOpen);
    return;
  }
  files.fd[file.handle - 1] = 0;
  file.handle = 0;
  if (::close(fd) != 0) SetIOError(kDosInvalidHandle);
}

int IOResult() {
  const int code = files.pending;
  files.pending = 0;
  return code;
}

void IOCheck() {
  if (files.pending != 0) RunError(IOResult());
}

void SetIOError(int code) {
  if (code != 0) files.pending = code;
}

void SetCurrentDirectory(std::string directory) {
  current_directory = directory.empty() ? std::string(".") : std::move(directory);
}
const std::string& CurrentDirectory() { return current_directory; }

int OpenFileCount() {
  int n = 0;
  for (int fd : files.fd) n += fd != 0;
  return n;
}

void CloseAllFiles() {
  for (int& fd : files.fd) {
    if (fd != 0) ::close(fd - 1);
    fd = 0;
  }
}

}  // namespace platform
