// Loading the 320 x 200 picture with LoadPcx against the same file reads followed
// by the plainest expansion of the same runs: one memset per run and one memcpy
// per stretch of literals, found beforehand. DecodePcxBlock works on the read
// buffer and counts that only LoadPcx sets up, so it is measured inside LoadPcx;
// the file reads alone are measured too and taken off both sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "bench/paired_reporter.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
#include "pcx/pcx_loader.h"
#include "platform/dos_file.h"
#include "platform/heap.h"

namespace bench {
namespace {

constexpr const char* kPicture = "zelto1.gfx";
constexpr std::int32_t kHeaderBytes = 128;
constexpr std::int32_t kTrailerBytes = 769;

// One piece of output: `length` bytes at `out`, a fill of `value` or a copy of
// the literals at `source` in the pixel data.
struct Piece {
  std::uint32_t out;
  std::uint32_t length;
  std::int32_t source;  // -1 for a run
  std::uint8_t value;
};

// The pieces of the picture's pixel data, cut at the page's end.
std::vector<Piece> pieces_of(const std::vector<std::uint8_t>& data) {
  std::vector<Piece> pieces;
  std::uint32_t out = 0;
  auto add = [&](Piece piece) {
    if (out >= gfx::kPageBytes) return;
    piece.length = std::min<std::uint32_t>(piece.length, gfx::kPageBytes - out);
    piece.out = out;
    out += piece.length;
    if (piece.source >= 0 && !pieces.empty() && pieces.back().source >= 0 &&
        pieces.back().source + static_cast<std::int32_t>(pieces.back().length) == piece.source) {
      pieces.back().length += piece.length;
    } else if (piece.length != 0) {
      pieces.push_back(piece);
    }
  };
  for (std::size_t i = 0; i < data.size();) {
    const std::uint8_t b = data[i++];
    if (b < 0xC0) {
      add({0, 1, static_cast<std::int32_t>(i - 1), 0});
    } else if (i < data.size()) {
      add({0, static_cast<std::uint32_t>(b & 0x3F), -1, data[i++]});
    }
  }
  return pieces;
}

struct Picture {
  std::vector<std::uint8_t> pixel_data;
  std::vector<Piece> pieces;
};

bool set_up(benchmark::State& state, Picture& picture) {
  std::string error;
  if (!StartIntroMachine(error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  std::ifstream in(DataDirectory() + "/" + kPicture, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  const std::int32_t pixel_bytes = static_cast<std::int32_t>(file.size()) - kHeaderBytes - kTrailerBytes;
  // The reference decodes one buffer; a larger picture would need the block
  // seams that LoadPcx handles.
  if (pixel_bytes <= 0 || pixel_bytes > pcx::kPcxBlockBytes) {
    state.SkipWithError("zelto1.gfx missing, or its pixel data is not one read buffer");
    return false;
  }
  picture.pixel_data.assign(file.begin() + kHeaderBytes, file.begin() + kHeaderBytes + pixel_bytes);
  picture.pieces = pieces_of(picture.pixel_data);
  return true;
}

void expand_pieces(const Picture& picture, const std::uint8_t* buffer, std::uint8_t* page) {
  for (const Piece& piece : picture.pieces) {
    if (piece.source < 0) {
      std::memset(page + piece.out, piece.value, piece.length);
    } else {
      std::memcpy(page + piece.out, buffer + piece.source, piece.length);
    }
  }
}

// The file operations of a load, in LoadPcx's order, with `expand` given the read
// buffer and the number of pixel bytes in it.
template <class Expand>
void read_picture(Expand expand) {
  platform::File file;
  platform::OpenFile(file, kPicture);
  if (platform::IOResult() != 0) return;
  auto* buffer = static_cast<std::uint8_t*>(platform::HeapAlloc(pcx::kPcxBlockBytes));
  std::uint8_t start[2];
  platform::ReadFile(file, start, 2);
  const std::int32_t trailer = platform::FileSize(file) - kTrailerBytes;
  platform::SeekFile(file, kHeaderBytes);
  std::uint16_t got = 0;
  platform::ReadFile(file, buffer, pcx::kPcxBlockBytes, &got);
  const std::int32_t valid = std::min<std::int32_t>(got, trailer - kHeaderBytes);
  expand(buffer, valid);
  benchmark::DoNotOptimize(platform::AtEndOfFile(file));
  platform::SeekFile(file, trailer);
  std::uint8_t marker = 0;
  platform::ReadFile(file, &marker, 1);
  gfx::Palette& palette = gfx::CurrentPalette();
  platform::ReadFile(file, palette.data(), static_cast<std::uint16_t>(palette.size()));
  for (std::uint8_t& level : palette) level = static_cast<std::uint8_t>(level >> 2);
  platform::CloseFile(file);
  platform::HeapFree(buffer, pcx::kPcxBlockBytes);
  platform::IOCheck();
}

void pcx_load(benchmark::State& state) {
  Picture picture;
  if (!set_up(state, picture)) return;
  for (auto _ : state) {
    if (pcx::LoadPcx(kPicture) != pcx::kPcxLoaded) {
      state.SkipWithError("LoadPcx failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

void pcx_load_reference(benchmark::State& state) {
  Picture picture;
  if (!set_up(state, picture)) return;
  std::uint8_t* const page = gfx::Page(1);
  // The reference must draw what the loader draws, or the comparison means nothing.
  std::memset(page, 0, gfx::kPageBytes);
  pcx::LoadPcx(kPicture);
  const std::vector<std::uint8_t> loaded(page, page + gfx::kPageBytes);
  std::memset(page, 0, gfx::kPageBytes);
  read_picture([&](const std::uint8_t* buffer, std::int32_t) { expand_pieces(picture, buffer, page); });
  if (!std::equal(loaded.begin(), loaded.end(), page)) {
    state.SkipWithError("the reference decodes other pixels than LoadPcx");
    return;
  }
  for (auto _ : state) {
    read_picture([&](const std::uint8_t* buffer, std::int32_t) { expand_pieces(picture, buffer, page); });
    benchmark::ClobberMemory();
  }
}

void pcx_file_reads(benchmark::State& state) {
  Picture picture;
  if (!set_up(state, picture)) return;
  for (auto _ : state) {
    read_picture([](const std::uint8_t* buffer, std::int32_t valid) { benchmark::DoNotOptimize(buffer[valid - 1]); });
    benchmark::ClobberMemory();
  }
}

const bool kRegistered = [] {
  RegisterPair("pcx_load", pcx_load, pcx_load_reference);
  Register("pcx_file_reads", pcx_file_reads);
  SetOverhead("pcx_load", "pcx_file_reads");
  return true;
}();

}  // namespace
}  // namespace bench
