#include "gfx/palette.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/data_segment.h"
#include "platform/port_bus.h"
#include "platform/vga_dac.h"

namespace gfx {
namespace {

struct PaletteState {
  Palette CurrentPalette;
};
PaletteState state;
platform::ModuleData<PaletteState> data(state);

constexpr int kEntries = 256;
constexpr std::size_t kEntryBytes = 3;

using Entry = std::array<std::uint8_t, kEntryBytes>;

Entry entry_at(const Palette& palette, int i) {
  return {palette[i * kEntryBytes], palette[i * kEntryBytes + 1], palette[i * kEntryBytes + 2]};
}

void put_entry(Palette& palette, int i, const Entry& e) {
  for (std::size_t c = 0; c < kEntryBytes; ++c) palette[i * kEntryBytes + c] = e[c];
}

}  // namespace

Palette& CurrentPalette() { return state.CurrentPalette; }

void SetPalette(const Palette& palette) {
  platform::Out(platform::kDacWriteIndexPort, 0);
  // The DAC steps to the next register after every third byte, so one REP OUTSB
  // of 768 bytes fills registers 0 to 255.
  platform::OutString(platform::kDacDataPort, palette.data(), palette.size());
}

void RotatePalette(Palette& palette, std::uint8_t first, std::int16_t count, bool upward) {
  std::int32_t run = count;
  if (first + run > kEntries) run = kEntries - first;
  if (run <= 0) return;
  const int low = first;
  const int high = first + static_cast<int>(run) - 1;
  // Every entry of the run but the kept one moves one place: the entry-by-entry
  // copies from the far end amount to one overlapping move of those entries.
  std::uint8_t* const run_start = palette.data() + low * kEntryBytes;
  const std::size_t moved = static_cast<std::size_t>(high - low) * kEntryBytes;
  if (upward) {
    const Entry kept = entry_at(palette, high);
    std::memmove(run_start + kEntryBytes, run_start, moved);
    put_entry(palette, low, kept);
  } else {
    const Entry kept = entry_at(palette, low);
    std::memmove(run_start, run_start + kEntryBytes, moved);
    put_entry(palette, high, kept);
  }
}

}  // namespace gfx
