#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/run_time.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

// DOS gave a program 20 handles, five of them taken by the standard devices.
constexpr int kHandles = 15;

// One open handle: a host descriptor, or bytes served from memory with the read
// position kept here.
struct Handle {
  bool open = false;
  int fd = -1;
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

struct MemoryFile {
  std::string name;
  std::span<const std::uint8_t> bytes;
};

struct FileTable {
  std::array<Handle, kHandles> handles{};
  int pending = 0;
};
FileTable files;
std::vector<MemoryFile> memory_files;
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

Handle* handle_of(const File& file) {
  if (file.handle == 0 || file.handle > kHandles) return nullptr;
  Handle& h = files.handles[file.handle - 1];
  return h.open ? &h : nullptr;
}

bool served_from_memory(const Handle& h) { return h.fd < 0; }

const MemoryFile* memory_file(std::string_view name) {
  const auto it = std::find_if(memory_files.begin(), memory_files.end(),
                               [name](const MemoryFile& m) { return m.name == name; });
  return it == memory_files.end() ? nullptr : &*it;
}

// The code DOS gives for a name that cannot be opened; a missing folder (path not
// found) is told from a missing file.
int failed_open_code(int err, const std::string& path) {
  int code = dos_code(err);
  if (code == kDosFileNotFound) {
    struct stat parent {};
    const std::string folder = path.substr(0, path.rfind('/'));
    if (::stat(folder.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) code = kDosPathNotFound;
  }
  return code;
}

// Opens a regular file for reading, or gives the DOS error code. The name is looked
// at before it is opened, so a FIFO, a device or a socket is never opened at all.
// Should it be swapped for one between the look and the open, the open still
// cannot wait (no writer on a FIFO, no carrier on a serial line) or take a
// terminal, and the check after it refuses what was opened.
int open_regular(const std::string& path, int& fd) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed_open_code(errno, path);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed_open_code(errno, path);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return kDosAccessDenied;
  }
  return 0;
}

void read_memory(Handle& h, unsigned char* out, std::size_t count, std::size_t& done) {
  if (h.position >= h.bytes.size()) return;
  done = std::min(count, h.bytes.size() - h.position);
  std::memcpy(out, h.bytes.data() + h.position, done);
  h.position += done;
}

void read_host(const Handle& h, unsigned char* out, std::size_t count, std::size_t& done) {
  while (done < count) {
    const ssize_t n = ::read(h.fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// The size and the read position of an open file; false when the host cannot tell.
bool size_of(const Handle& h, std::int64_t& size) {
  if (served_from_memory(h)) {
    size = static_cast<std::int64_t>(h.bytes.size());
    return true;
  }
  struct stat st {};
  if (::fstat(h.fd, &st) != 0) return false;
  size = st.st_size;
  return true;
}

bool position_of(const Handle& h, std::int64_t& position) {
  if (served_from_memory(h)) {
    position = static_cast<std::int64_t>(h.position);
    return true;
  }
  position = ::lseek(h.fd, 0, SEEK_CUR);
  return position >= 0;
}

}  // namespace

void OpenFile(File& file, std::string_view name) {
  if (handle_of(file) != nullptr) CloseFile(file);
  file.handle = 0;
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    SetIOError(kDosFileNotFound);
    return;
  }
  int slot = 0;
  while (slot < kHandles && files.handles[slot].open) ++slot;
  if (slot == kHandles) {
    SetIOError(kDosTooManyOpenFiles);
    return;
  }
  Handle opened;
  if (const MemoryFile* m = memory_file(name); m != nullptr) {
    opened.bytes = m->bytes;
  } else if (const int code = open_regular(current_directory + "/" + std::string(name), opened.fd); code != 0) {
    SetIOError(code);
    return;
  }
  opened.open = true;
  files.handles[slot] = opened;
  file.handle = static_cast<std::uint16_t>(slot + 1);
}

void ReadFile(File& file, void* buffer, std::uint16_t count, std::uint16_t* got) {
  Handle* h = handle_of(file);
  if (got != nullptr) *got = 0;
  if (h == nullptr) {
    SetIOError(kFileNotOpen);
    return;
  }
  std::size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  if (served_from_memory(*h)) {
    read_memory(*h, out, count, done);
  } else {
    read_host(*h, out, count, done);
  }
  if (got != nullptr) {
    *got = static_cast<std::uint16_t>(done);
  } else if (done < count) {
    SetIOError(kReadError);
  }
}

void SeekFile(File& file, std::int32_t offset) {
  Handle* h = handle_of(file);
  if (h == nullptr) {
    SetIOError(kFileNotOpen);
    return;
  }
  if (offset < 0) {
    SetIOError(kDosAccessDenied);
  } else if (served_from_memory(*h)) {
    h->position = static_cast<std::size_t>(offset);
  } else if (::lseek(h->fd, offset, SEEK_SET) < 0) {
    SetIOError(kDosAccessDenied);
  }
}

std::int32_t FileSize(File& file) {
  const Handle* h = handle_of(file);
  if (h == nullptr) {
    SetIOError(kFileNotOpen);
    return -1;
  }
  std::int64_t size = 0;
  if (!size_of(*h, size) || size > INT32_MAX) {
    SetIOError(kDosAccessDenied);
    return -1;
  }
  return static_cast<std::int32_t>(size);
}

bool AtEndOfFile(File& file) {
  const Handle* h = handle_of(file);
  if (h == nullptr) {
    SetIOError(kFileNotOpen);
    return true;
  }
  std::int64_t size = 0;
  std::int64_t position = 0;
  if (!position_of(*h, position) || !size_of(*h, size)) {
    SetIOError(kDosAccessDenied);
    return true;
  }
  return position >= size;
}

void CloseFile(File& file) {
  Handle* h = handle_of(file);
  if (h == nullptr) {
    SetIOError(kFileNotOpen);
    return;
  }
  const int fd = h->fd;
  *h = Handle{};
  file.handle = 0;
  if (fd >= 0 && ::close(fd) != 0) SetIOError(kDosInvalidHandle);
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

void ServeFromMemory(std::string_view name, std::span<const std::uint8_t> bytes) {
  for (MemoryFile& m : memory_files) {
    if (m.name == name) {
      m.bytes = bytes;
      return;
    }
  }
  memory_files.push_back(MemoryFile{std::string(name), bytes});
}

void ForgetMemoryFiles() { memory_files.clear(); }

int OpenFileCount() {
  return static_cast<int>(std::count_if(files.handles.begin(), files.handles.end(),
                                        [](const Handle& h) { return h.open; }));
}

void CloseAllFiles() {
  for (Handle& h : files.handles) {
    if (h.open && h.fd >= 0) ::close(h.fd);
    h = Handle{};
  }
}

}  // namespace platform
