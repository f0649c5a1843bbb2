// DOS files: open an existing file in the current directory, read, seek, size,
// end-of-file test, close; and the pending I/O result shared by all of them.
//
// Only a regular file opens. A folder, a FIFO, a device or a socket of that name is
// refused as DOS refuses a folder (5) without being opened, so no open can wait for
// a writer or a carrier, and no driver sees an open it did not ask for. A file may
// also be served from memory (tests, fuzzing): it behaves as a file on disk with
// the same bytes and costs no system call.
//
// A failing operation records its error code as the pending I/O result (a later
// failure overwrites it, a success leaves it alone); IOResult reads and clears it;
// IOCheck stops the program with it as a run-time error when it is not 0. Codes:
// the DOS code for a failed open, seek or close (2 file not found, 3 path not
// found, 4 too many open files, 5 access denied), 100 for a read that delivered
// fewer bytes than asked, 103 for an operation on a file that is not open.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;

// A file variable of the program. All zero means "not open", as the run time's
// zero-filled data left it.
struct File {
  std::uint16_t handle = 0;
};

// Opens an existing file for reading, counts in bytes. The name is used unchanged:
// first among the files served from memory, then in the current directory.
void OpenFile(File& file, std::string_view name);

// Reads up to count bytes into buffer. With got: the number read is stored there
// and a short read is no error. Without: a short read records 100.
void ReadFile(File& file, void* buffer, std::uint16_t count, std::uint16_t* got = nullptr);

// Moves the read position to an absolute offset (beyond the end is allowed).
void SeekFile(File& file, std::int32_t offset);

// The file's size in bytes; -1 when it fails.
std::int32_t FileSize(File& file);

// True when the read position is at or beyond the end.
bool AtEndOfFile(File& file);

void CloseFile(File& file);

// Reads and clears the pending I/O result.
int IOResult();
// Stops the program with the pending I/O result as its run-time error when not 0.
void IOCheck();
// Records an error code as the pending I/O result (a code of 0 is ignored).
void SetIOError(int code);

// The DOS current directory in which names are looked up; the host chooses it,
// by default the process's working directory.
void SetCurrentDirectory(std::string directory);
const std::string& CurrentDirectory();

// From now on OpenFile of exactly this name opens these bytes, ahead of any file
// of that name in the current directory; serving a name again replaces its bytes.
// The bytes are not copied: the caller keeps them unchanged while the name is
// served and any handle opened on it is open.
void ServeFromMemory(std::string_view name, std::span<const std::uint8_t> bytes);
// Withdraws every name served from memory; the current directory shows again.
void ForgetMemoryFiles();

// Program end: DOS closes every handle the program left open.
void CloseAllFiles();

}  // namespace platform
