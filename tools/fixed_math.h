// Integer helpers that give the same answer on every compiler and machine.
#pragma once

#include <cstdint>

namespace assets {

// n / d rounded to nearest, halves away from zero; d > 0.
constexpr int RoundDiv(int n, int d) { return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d)); }

// The point t/span of the way from a to b.
constexpr int Lerp(int a, int b, int t, int span) { return a + RoundDiv((b - a) * t, span); }

constexpr int Distance(int a, int b) { return a > b ? a - b : b - a; }

// n / d rounded towards minus infinity; d > 0.
constexpr int FloorDiv(int n, int d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// A small linear congruential generator of our own, so scattered details land
// in the same places everywhere.
class Lcg {
 public:
  explicit constexpr Lcg(std::uint32_t seed) : state_(seed) {}
  constexpr std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // 0 .. n-1
  constexpr int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

}  // namespace assets
