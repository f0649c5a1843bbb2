// The frame the VGA shows in mode 13h: its size, and its rate as the monitor
// scans it (449 lines of 800 dots at 25.175 MHz). Every host that shows, paces or
// writes frames takes them from here.
#pragma once

#include <cstddef>
#include <numeric>

namespace platform {

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 200;
inline constexpr std::size_t kFrameBytes = std::size_t{kFrameWidth} * kFrameHeight;  // one byte a pixel

inline constexpr int kVgaDotClockHz = 25'175'000;
inline constexpr int kVgaDotsPerFrame = 800 * 449;

// The rate as a fraction in lowest terms, 125875 / 1796 frames a second, for sums
// in whole numbers; the same as a number (70.0863 Hz) and as a frame's time.
inline constexpr int kVgaRateNumerator = kVgaDotClockHz / std::gcd(kVgaDotClockHz, kVgaDotsPerFrame);
inline constexpr int kVgaRateDenominator = kVgaDotsPerFrame / std::gcd(kVgaDotClockHz, kVgaDotsPerFrame);
inline constexpr double kVgaRefreshHz = static_cast<double>(kVgaDotClockHz) / kVgaDotsPerFrame;
inline constexpr double kVgaFramePeriod = 1.0 / kVgaRefreshHz;  // seconds

static_assert(kVgaRateNumerator == 125875 && kVgaRateDenominator == 1796);

}  // namespace platform
