/*
 * Keeps the chosen look and a latch, so that a check after each present says the too-low message
 * once rather than at every frame.
 */
#include "hosts/window/window_look.h"

#include <cstdio>

#include "hosts/shared/frame_convert.h"

namespace hosts::window {

void WindowLook::Cycle() {
  look_ = look_ == Look::kSharp ? Look::kCrt : Look::kSharp;
  // Cleared so that returning to the CRT look in a picture still too low says the message again.
  said_too_small_ = false;
}

// The CRT look needs three screen rows a line.
void WindowLook::Check(int picture_height) {
  if (look_ != Look::kCrt || picture_height == 0 || BeamShows(picture_height, kFrameHeight)) {
    said_too_small_ = false;
    return;
  }
  if (said_too_small_) return;
  said_too_small_ = true;
  std::fputs(BeamTooSmallMessage("zeltogram", picture_height, kFrameHeight).c_str(), stderr);
}

}  // namespace hosts::window
