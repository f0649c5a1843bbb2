// Where things sit on the 320 x 200 picture.
#pragma once

namespace assets {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;
// The scroller draws its letters, opaque on colour 0, over these rows.
inline constexpr int kBandTop = 25;
inline constexpr int kBandBottom = 56;
inline constexpr int kRailRows = 5;
// First row of the floor; the sky ends just above it.
inline constexpr int kHorizon = 140;

}  // namespace assets
