/*
 * Streams the encoder's output straight into a file and reports encoding and file errors alike
 * through error and the return value.
 */
#include "tools/png_writer.h"

#include <cstdio>
#include <memory>

#include "hosts/shared/png_writer.h"

namespace assets {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WriteRgbPng(const std::string& path, const RgbImage& image, std::string& error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  const hosts::PngPicture picture{.width = image.width, .height = image.height, .pixels = image.rgb.data()};
  bool written = true;
  const auto sink = [&](const std::uint8_t* data, std::size_t size) {
    // After one short write the rest is dropped; the flag carries the failure out, as the sink
    // returns nothing.
    written = written && std::fwrite(data, 1, size, file.get()) == size;
  };
  if (!hosts::EncodePng(picture, sink, error)) {
    error += ": " + path;
    return false;
  }
  // release() gives up ownership so that fclose runs once and its result counts; earlier failures
  // leave closing to FileCloser.
  if (!written || std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0 || std::fclose(file.release()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace assets
