/*
 * Builds the shared palette on first request and hands out the same constant object from then on.
 * Single entries are set directly and ranges are blended between stops; entries that neither
 * touches stay black. The finished table is checked before it is returned, so a bad edit to a stop
 * surfaces as an exception instead of reaching the output files.
 */
#include "tools/palette.h"

#include <initializer_list>
#include <stdexcept>

#include "tools/fixed_math.h"

namespace assets {
namespace {

struct Stop {
  int at;  // entry offset inside the range
  int r, g, b;
};

// Fills count entries from first by straight lines between the stops; the last
// stop may sit at count to close a loop back onto the first entry.
void gradient(Palette& p, int first, int count, std::initializer_list<Stop> stops) {
  // Needs at least one stop, with offsets in rising order. Each segment stops short of its end
  // stop, which then starts the next segment.
  const Stop* prev = stops.begin();
  for (const Stop* next = prev + 1; next != stops.end(); prev = next, ++next) {
    const int span = next->at - prev->at;
    for (int i = prev->at; i < next->at && i < count; ++i) {
      const int t = i - prev->at;
      p[first + i] = Rgb6{static_cast<std::uint8_t>(Lerp(prev->r, next->r, t, span)),
                          static_cast<std::uint8_t>(Lerp(prev->g, next->g, t, span)),
                          static_cast<std::uint8_t>(Lerp(prev->b, next->b, t, span))};
    }
  }
  // Writes the final stop when it lies inside the range, as offset 7 of the 8 rail entries does.
  // The cycle's stop at 56 of 56 is skipped: it only steers entries 48 to 55 back towards the
  // first colour.
  if (prev->at < count) p[first + prev->at] = Rgb6{static_cast<std::uint8_t>(prev->r),
                                                   static_cast<std::uint8_t>(prev->g),
                                                   static_cast<std::uint8_t>(prev->b)};
}

void set(Palette& p, int index, int r, int g, int b) {
  p[index] = Rgb6{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                  static_cast<std::uint8_t>(b)};
}

Palette build() {
  using namespace colour;
  Palette p{};
  set(p, kBand, 3, 3, 14);
  set(p, kOutline, 0, 0, 0);
  set(p, kFontShadow, 0, 0, 3);
  set(p, kHighlight, 63, 63, 63);
  set(p, kHighlight + 1, 48, 54, 63);
  set(p, kLowlight, 4, 4, 14);
  set(p, kLowlight + 1, 12, 12, 26);
  gradient(p, kRailFirst, kRailCount, {{0, 60, 62, 63}, {2, 40, 44, 52}, {5, 20, 22, 32}, {7, 6, 6, 14}});
  gradient(p, kChromeFirst, 16, {{0, 6, 14, 40}, {7, 22, 38, 60}, {15, 60, 63, 63}});
  // A separate call, so the bright horizon at offset 15 jumps straight to dark ground at 16 with
  // no blend between them.
  gradient(p, kChromeFirst + 16, 16, {{0, 16, 8, 4}, {6, 40, 22, 8}, {12, 60, 46, 22}, {15, 63, 60, 44}});
  set(p, kTitleShadow, 8, 0, 14);
  gradient(p, kStarFirst, kStarCount, {{0, 18, 18, 30}, {7, 63, 63, 63}});
  gradient(p, kSkyFirst, kSkyCount,
           {{0, 0, 0, 6}, {20, 6, 2, 20}, {36, 20, 4, 32}, {48, 44, 10, 38}, {56, 60, 26, 30}, {63, 63, 44, 24}});
  gradient(p, kSunFirst, kSunCount, {{0, 63, 63, 36}, {8, 63, 50, 14}, {16, 63, 26, 20}, {23, 56, 8, 40}});
  gradient(p, kFarHillFirst, kFarHillCount, {{0, 50, 20, 40}, {2, 30, 10, 34}, {6, 20, 6, 28}});
  gradient(p, kNearHillFirst, kNearHillCount, {{0, 34, 10, 32}, {2, 14, 2, 22}, {7, 4, 0, 12}});
  gradient(p, kCycleFirst, kCycleCount,
           {{0, 4, 2, 16},
            {8, 8, 12, 40},
            {14, 16, 44, 60},
            {20, 44, 60, 63},
            {26, 62, 46, 60},
            {32, 56, 16, 52},
            {40, 28, 4, 36},
            {48, 10, 2, 22},
            {56, 4, 2, 16}});
  gradient(p, kHazeFirst, kHazeCount, {{0, 62, 36, 30}, {15, 30, 10, 36}});

  // The steepest slope in the stops, green 12 to 44 over offsets 8 to 14, moves about 5.3 an
  // entry, so stops there can hardly sit closer.
  for (int i = 0; i < kCycleCount; ++i) {
    const Rgb6 a = p[kCycleFirst + i];
    const Rgb6 b = p[kCycleFirst + (i + 1) % kCycleCount];
    if (Distance(a.r, b.r) > kCycleMaxStep || Distance(a.g, b.g) > kCycleMaxStep ||
        Distance(a.b, b.b) > kCycleMaxStep)
      throw std::logic_error("cycling run has a visible step");
  }
  // The PCX writer shifts levels left by two, so 63 becomes 252 but 64 would wrap to 0. A small
  // negative level also fails here, as it wraps to a large byte.
  for (const Rgb6& c : p)
    if (c.r > 63 || c.g > 63 || c.b > 63) throw std::logic_error("palette level above 63");
  return p;
}

}  // namespace

const Palette& ZeltogramPalette() {
  // If build throws, the static stays uninitialised and the next call runs it again.
  static const Palette palette = build();
  return palette;
}

}  // namespace assets
