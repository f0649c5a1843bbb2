// An output file that appears under its name only when it is whole: the bytes go
// to a temporary file in the same folder, which Commit renames into place, so the
// name holds the old file, the whole new one, or nothing, never a part.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hosts::headless {

// One output, written once from start to end (with Seek for formats that go back
// to fill in a length). Create it before the work that produces it, so a name that
// cannot be written is known before any of that work is done. Not copyable; moving
// hands the file over.
//
// A name that is a device or a FIFO is written straight through: there is no
// file there to replace, and opening a FIFO waits for its reader, as a shell's >
// does. A name of one of the process's own descriptors (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, or a link to one) is written straight to that descriptor,
// whatever it is open on: a pipe, a terminal, or a file that standard output was
// redirected to, where the bytes follow what was written there before. Any other
// symbolic link is followed, and its target replaced. A write that a signal
// interrupts fails. A file that is replaced keeps its permission bits; a new one
// gets 0666 less the umask, as a plain open would give it.
// What two names of one output have in common: the descriptor they name, or the
// absolute path they lead to, links followed. Two outputs with the same identity
// would overwrite each other.
std::string OutputIdentity(const std::string& path);

class OutputFile {
 public:
  OutputFile() = default;
  // Abandons the file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;

  // Creates the temporary file beside path, with a fresh name that no other process
  // can have made (mkostemp). False, with a one-line message naming path, when it
  // cannot: an empty name, a missing or read-only folder, a name that is a folder.
  bool Create(const std::string& path, std::string& error);

  // Appends bytes, buffered. Returns false once a write has failed; later writes
  // are dropped and Commit reports the first failure.
  bool Write(const void* data, std::size_t size);

  // Flushes, then moves the write position as lseek does; -1 when that fails (a
  // FIFO or a terminal cannot seek), which also fails the file.
  off_t Seek(off_t offset, int whence);

  // Writes out what is buffered, syncs the file to its disk, closes it and renames
  // it to the name asked for. False, with a one-line message naming the file, when
  // a write, the sync, the close or the rename failed: the temporary file is then
  // removed and the name keeps what it held.
  bool Commit(std::string& error);

  // Closes and removes the temporary file; the name keeps what it held. Nothing
  // happens when no file is open.
  void Abandon();

  bool IsOpen() const { return fd_ >= 0; }
  // A write or seek has failed; Commit will report it.
  bool Failed() const { return error_number_ != 0; }
  // The name asked for.
  const std::string& Path() const { return path_; }
  // The file the bytes go to until Commit: the temporary file, or the name asked
  // for itself when that is a device or a FIFO. For code that opens its output by
  // name; it must not be renamed or removed.
  const std::string& WritingPath() const { return writing_path_; }
  // When the name is one of the process's descriptors: the copy of it the bytes
  // go to, for code that writes through a descriptor of its own; else -1.
  int NamedDescriptor() const { return descriptor_ && fd_ >= 0 ? fd_ : -1; }

 private:
  bool flush();
  void fail(int error_number);
  void close_and_remove();

  std::string path_;
  std::string target_;  // path_ with a symbolic link followed: what Commit replaces
  std::string writing_path_;
  int fd_ = -1;
  bool direct_ = false;      // a device or FIFO, written in place
  bool descriptor_ = false;  // a copy of one of the process's descriptors
  int error_number_ = 0;
  std::vector<unsigned char> buffer_;
};

}  // namespace hosts::headless
