/*
 * Encodes one picture with libpng, handing the bytes to the caller's sink as libpng produces them.
 * EncodePng sets the header, palette and pixel shape, then writes the rows; write_bytes carries
 * the output to the sink through libpng's I/O pointer. Errors libpng raises along the way return
 * to one setjmp point, which frees its structures and reports failure.
 */
#include "hosts/shared/png_writer.h"

#include <png.h>

#include <array>

namespace hosts {
namespace {

void write_bytes(png_structp png, png_bytep data, png_size_t size) {
  (*static_cast<const PngSink*>(png_get_io_ptr(png)))(data, size);
}

// Given null instead, libpng would use its default flush, which treats the I/O pointer as a FILE;
// here that pointer is a PngSink.
void flush_nothing(png_structp) {}

}  // namespace

bool EncodePng(const PngPicture& picture, const PngSink& sink, std::string& error) {
  std::array<png_color, 256> palette{};
  if (picture.palette != nullptr) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      palette[i] = {(*picture.palette)[i].red, (*picture.palette)[i].green, (*picture.palette)[i].blue};
    }
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    // Covers both failures: with png null the call does nothing, with only info null it frees png.
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  // libpng reports its own errors by longjmp; nothing with a destructor is made
  // between here and the end of the writes.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode the picture";
    return false;
  }
  png_set_write_fn(png, const_cast<PngSink*>(&sink), write_bytes, flush_nothing);
  if (picture.fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               picture.palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (picture.palette != nullptr) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (picture.x_pixels_per_unit > 0 && picture.y_pixels_per_unit > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(picture.x_pixels_per_unit),
                 static_cast<png_uint_32>(picture.y_pixels_per_unit), PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  // Rows end to end take 320 bytes for an indexed picture 320 wide, 960 for RGB.
  const std::size_t stride = picture.stride != 0 ? picture.stride
                                                 : static_cast<std::size_t>(picture.width) *
                                                       (picture.palette != nullptr ? 1 : 3);
  for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.pixels + static_cast<std::size_t>(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace hosts
