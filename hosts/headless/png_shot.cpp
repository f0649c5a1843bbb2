#include "hosts/headless/png_shot.h"

#include <png.h>

#include <array>

#include "hosts/shared/frame_convert.h"

namespace hosts::headless {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// A failed write is kept by the file and reported by its Commit, so libpng is let
// run to its end rather than stopped by png_error.
void write_bytes(png_structp png, png_bytep data, png_size_t size) {
  static_cast<OutputFile*>(png_get_io_ptr(png))->Write(data, size);
}

void flush_nothing(png_structp) {}

}  // namespace

bool WriteIndexedPng(OutputFile& out, const std::uint8_t* pixels, const platform::DacTable& dac, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    out.Abandon();
    error = "out of memory writing " + out.Path();
    return false;
  }
  // libpng reports its own errors by longjmp; nothing with a destructor lives
  // between here and the writes below.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    out.Abandon();
    error = "cannot encode " + out.Path();
    return false;
  }
  Rgb8Palette colours;
  ExpandDac(dac, colours);
  std::array<png_color, 256> palette{};
  for (int i = 0; i < 256; ++i) palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
  png_set_write_fn(png, &out, write_bytes, flush_nothing);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), 256);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) png_write_row(png, pixels + y * kWidth);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.Commit(error);
}

}  // namespace hosts::headless
