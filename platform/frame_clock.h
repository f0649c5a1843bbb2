// Frame points: where the scroll loop hands each drawn frame to the host, which
// shows it, paces it and brings in the keys pressed meanwhile.
#pragma once

#include <cstdint>

namespace platform {

// Frame point 0: the scroll loop is entered. Called by the loop, once.
void FramesBegin();

// Frame point n: the n-th frame has been drawn (chunks, palette rotated and
// loaded). Called by the loop once per drawn frame. The host may wait here
// (pacing); the keyboard bytes it queued are delivered before this returns.
void FrameDrawn();

// Frames drawn since power-on.
std::uint32_t FramesDrawn();

void ResetFrameClock();

}  // namespace platform
