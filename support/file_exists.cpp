#include "support/file_exists.h"

#include "platform/dos_file.h"

namespace support {

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  // An error left pending by an earlier operation says nothing about this file;
  // the answer below would consume it anyway.
  platform::IOResult();
  platform::File file;
  platform::OpenFile(file, name);
  // After a failed open the close fails too (103): either way the pending result
  // is not 0, and reading it clears it.
  platform::CloseFile(file);
  return platform::IOResult() == 0;
}

}  // namespace support
