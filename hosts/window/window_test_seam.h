// What tests observe of the window host beyond what zeltogram uses: whether the
// window is open, how it is paced and drawn, its presents, full screen, look and
// text screen. Only tests include this header; each function is defined in
// window_host.cpp, beside the state it reads.
#pragma once

#include "hosts/shared/beam_profile.h"
#include "hosts/window/present_pacing.h"
#include "hosts/window/window_host.h"
#include "hosts/window/window_presenter.h"

namespace hosts::window {

class WindowHostSeam {
 public:
  // Whether the window is open: from the change to mode 13h to the change back to
  // a text mode or the end of the program.
  static bool WindowOpen(const WindowHost& host);
  static const Pacing& CurrentPacing(const WindowHost& host);
  // How the open window is drawn: into the window's own surface by the processor,
  // or by SDL's renderer (a graphics card's); kNone while none is open.
  static Presentation CurrentPresentation(const WindowHost& host);
  // Presents, each a whole frame or its changed parts, since the window opened.
  static int Presents(const WindowHost& host);
  // Whether F11 has put the window on the whole screen.
  static bool Fullscreen(const WindowHost& host);
  // The look the picture is drawn in now.
  static Look CurrentLook(const WindowHost& host);
  // Whether the window shows the text screen: from the change to a text mode after
  // mode 13h on, unless the intro was ended from outside (the window closed or
  // lost, a signal).
  static bool ShowingText(const WindowHost& host);
};

}  // namespace hosts::window
