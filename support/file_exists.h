// The test whether a file can be opened, which the image-list loader makes first.
#pragma once

#include <string_view>

namespace support {

// True when the file opens for reading in the current directory; it is closed at
// once and nothing is read. An empty name is false without any file operation. A
// name that is not a regular file (a folder, a FIFO, a device, a socket) or that
// cannot be opened is false, and nothing of it is opened. No I/O error stays pending
// either way: the pending result is read (and cleared) to give the answer, and an
// error that an earlier operation left pending is cleared first, so it cannot make
// an existing file look absent.
bool FileExists(std::string_view name);

}  // namespace support
