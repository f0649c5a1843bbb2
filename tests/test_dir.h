// A temporary folder for fixture files, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

// Construction creates the folder and destruction deletes it, so the object must outlive every use
// of its path.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string ending in
    // them.
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltogram-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // A copy would share the path, and whichever died first would delete the other's folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Replaces a file of the same name; binary mode keeps the bytes exact.
  void Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
