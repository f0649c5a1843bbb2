#include "pcx/pcx_loader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gfx/pages.h"
#include "gfx/palette.h"
#include "platform/data_segment.h"
#include "platform/dos_file.h"
#include "platform/heap.h"

namespace pcx {
namespace {

constexpr std::int32_t kHeaderBytes = 128;
constexpr std::int32_t kTrailerBytes = 769;  // the marker byte and 256 x (red, green, blue)
constexpr std::uint8_t kMinVersion = 5;      // 5 and later carry the 256-colour trailer
constexpr std::uint8_t kPaletteMarker = 12;
constexpr std::uint8_t kCountFlag = 0xC0;    // bytes from C0h on are repeat counts
constexpr std::uint8_t kCountMask = 0x3F;
constexpr std::uint32_t kMaxRun = kCountMask;

struct PcxState {
  std::uint8_t* ReadBuffer;
  std::uint16_t ValidCount;
  std::uint16_t OutputPosition;
  std::uint8_t PendingRunCount;
  std::uint8_t* TargetPage;  // the active page when the load began
  std::uint16_t PageLimit;   // bytes of it that may be written: 64000, or 0 with no page
};
PcxState state;
platform::ModuleData<PcxState> data(state);

// Steps through the pixel data block by block, from offset 128 up to the trailer.
void decode_pixels(platform::File& file, std::int32_t trailer) {
  platform::SeekFile(file, kHeaderBytes);
  platform::IOCheck();
  // 64 bits, so that a block read past a trailer near 2 GB cannot overflow.
  std::int64_t position = kHeaderBytes;
  state.PendingRunCount = 0;
  state.OutputPosition = 0;
  state.TargetPage = gfx::ActivePage();
  state.PageLimit = state.TargetPage != nullptr ? gfx::kPageBytes : 0;
  for (;;) {
    std::uint16_t got = 0;
    platform::ReadFile(file, state.ReadBuffer, kPcxBlockBytes, &got);
    platform::IOCheck();
    state.ValidCount = got;
    position += got;
    // Nothing from the palette marker on is pixel data.
    if (position > trailer) state.ValidCount = static_cast<std::uint16_t>(got - (position - trailer));
    DecodePcxBlock();
    const bool at_end = platform::AtEndOfFile(file);
    platform::IOCheck();
    if (at_end || position >= trailer) return;
  }
}

// Reads the trailer into CurrentPalette; false, with CurrentPalette unchanged,
// when the marker is missing.
bool read_palette(platform::File& file, std::int32_t trailer) {
  platform::SeekFile(file, trailer);
  platform::IOCheck();
  std::uint8_t marker = 0;
  platform::ReadFile(file, &marker, 1);
  platform::IOCheck();
  if (marker != kPaletteMarker) return false;
  gfx::Palette& palette = gfx::CurrentPalette();
  platform::ReadFile(file, palette.data(), static_cast<std::uint16_t>(palette.size()));
  platform::IOCheck();
  // The file holds 8-bit levels; the DAC takes the top 6 bits.
  for (std::uint8_t& level : palette) level = static_cast<std::uint8_t>(level >> 2);
  return true;
}

}  // namespace

std::int16_t LoadPcx(std::string_view name) {
  platform::File file;
  platform::OpenFile(file, name);
  if (platform::IOResult() != 0) return kPcxCannotOpen;

  state.ReadBuffer = static_cast<std::uint8_t*>(platform::HeapAlloc(kPcxBlockBytes));
  std::int16_t result = kPcxNotUsable;
  std::array<std::uint8_t, 2> start{};
  platform::ReadFile(file, start.data(), static_cast<std::uint16_t>(start.size()));
  platform::IOCheck();
  if (start[1] >= kMinVersion) {
    const std::int32_t size = platform::FileSize(file);
    platform::IOCheck();
    const std::int32_t trailer = size - kTrailerBytes;
    // A shorter file has no room for the header and the trailer: its pixel data
    // would have a negative length, so nothing of it is decoded.
    if (trailer >= kHeaderBytes) {
      decode_pixels(file, trailer);
      if (read_palette(file, trailer)) result = kPcxLoaded;
    }
  }
  platform::CloseFile(file);
  platform::IOCheck();
  platform::HeapFree(state.ReadBuffer, kPcxBlockBytes);
  state.ReadBuffer = nullptr;
  return result;
}

void DecodePcxBlock() {
  const std::uint8_t* in = state.ReadBuffer;
  const std::uint8_t* const end = in + state.ValidCount;
  std::uint8_t* const page = state.TargetPage;
  const std::uint32_t limit = state.PageLimit;
  std::uint32_t position = state.OutputPosition;
  std::uint32_t count = state.PendingRunCount;

  // Whatever does not fit below the limit is dropped; the input is still
  // consumed, so a count byte is never taken for a value.
  auto clipped_fill = [&](std::uint8_t value, std::uint32_t n) {
    const std::uint32_t room = limit - position;
    if (n > room) n = room;
    if (n != 0) std::memset(page + position, value, n);
    position += n;
  };

  // A count byte that ended the last block applies to this block's first byte,
  // whatever its value.
  if (count != 0 && in != end) {
    clipped_fill(*in++, count);
    count = 0;
  }
  // With room for the longest run, no literal or run here can pass the limit. The
  // literals up to the next count byte go in one copy, and the room is kept as a
  // pointer like the input's end: the fuzz build, which traces every comparison
  // of numbers but not the library's search, then traces a run's, not a byte's.
  if (limit >= kMaxRun) {
    std::uint8_t* out = page + position;
    std::uint8_t* const last_roomy = page + (limit - kMaxRun);
    while (in != end && out <= last_roomy) {
      const std::uint8_t* const span_end = in + std::min(end - in, last_roomy - out + 1);
      const std::uint8_t* const literals_end =
          std::find_if(in, span_end, [](std::uint8_t b) { return b >= kCountFlag; });
      out = std::copy(in, literals_end, out);
      in = literals_end;
      if (in == span_end) continue;
      count = *in++ & kCountMask;
      // C0h counts nothing: the byte after it is decoded afresh. A count byte that
      // ends the block waits for its value in the next one.
      if (count == 0 || in == end) continue;
      std::memset(out, *in++, count);
      out += count;
      count = 0;
    }
    position = static_cast<std::uint32_t>(out - page);
  }
  while (in != end) {
    const std::uint8_t b = *in++;
    if (count != 0) {
      clipped_fill(b, count);
      count = 0;
    } else if (b < kCountFlag) {
      clipped_fill(b, 1);
    } else {
      count = b & kCountMask;
    }
  }

  state.OutputPosition = static_cast<std::uint16_t>(position);
  state.PendingRunCount = static_cast<std::uint8_t>(count);
}

}  // namespace pcx
