// The look the window draws with (sharp, or the CRT's beam), switched by the look
// key, and the one line said on standard error whenever the picture becomes too low
// for the beam.
#pragma once

#include "hosts/shared/beam_profile.h"

namespace hosts::window {

// Owned by the window host.
class WindowLook {
 public:
  Look Current() const { return look_; }
  // The other look from now on.
  void Cycle();
  // After each present, with the picture's height in screen rows (0 for none):
  // with the CRT look, says once on standard error that the picture is too low for
  // it, whenever it becomes so.
  void Check(int picture_height);

 private:
  Look look_ = Look::kSharp;
  bool said_too_small_ = false;  // since the picture was last high enough
};

}  // namespace hosts::window
