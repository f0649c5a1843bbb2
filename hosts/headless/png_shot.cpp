#include "hosts/headless/png_shot.h"

#include "hosts/shared/png_writer.h"

namespace hosts::headless {

bool WriteIndexedPng(OutputFile& out, const std::uint8_t* pixels, const Rgb8Palette& colours, std::string& error) {
  // A failed write is kept by the file and reported by its Commit.
  const PngPicture picture{.width = kFrameWidth, .height = kFrameHeight, .pixels = pixels, .palette = &colours};
  if (!EncodePng(picture, [&out](const std::uint8_t* data, std::size_t size) { out.Write(data, size); }, error)) {
    error += ": " + out.Path();
    out.Abandon();
    return false;
  }
  return out.Commit(error);
}

}  // namespace hosts::headless
