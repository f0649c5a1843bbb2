/*
 * Numbers the frame points and, at each one, calls the host before delivering keyboard bytes, so
 * keys the host queues there arrive at once.
 */
#include "platform/frame_clock.h"

#include "platform/host.h"
#include "platform/keyboard_controller.h"

namespace platform {
namespace {

std::uint32_t frames = 0;

}  // namespace

void FramesBegin() {
  CurrentHost().FramePoint(0);
  DeliverKeyboardBytes();
}

void FrameDrawn() {
  CurrentHost().FramePoint(++frames);
  DeliverKeyboardBytes();
}

std::uint32_t FramesDrawn() { return frames; }

void ResetFrameClock() { frames = 0; }

}  // namespace platform
