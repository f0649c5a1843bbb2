// What the window host asks of an X display beneath SDL: whether OpenGL there can
// reach a graphics card, whether a window manager runs, and the loss of the window
// or of the whole connection recorded as a request to close, instead of Xlib's
// report and exit. On other video drivers each answer is the neutral one.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <signal.h>

#include <functional>

#include "hosts/shared/frame_pacer.h"

namespace hosts::window {

// False when the window is on an X server that offers no direct rendering (neither
// DRI3 nor DRI2, as under Xvfb or a VNC server): OpenGL there is always a software
// rasteriser. True elsewhere; the renderer's own name then tells.
bool MayRenderOnGpu(SDL_Window* window);

// False when the window is on an X display that no window manager runs on (none
// answers the _NET_SUPPORTING_WM_CHECK of the desktop conventions): only a window
// manager acts on a request for full screen there. True elsewhere.
bool WindowManaged(SDL_Window* window);

// SIGPIPE ignored while it lives: a display that goes away leaves a socket whose
// writes would end the process by SIGPIPE before Xlib could report the loss.
// Owned by the window host.
class SigpipeIgnored {
 public:
  SigpipeIgnored();
  ~SigpipeIgnored();
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

// The refresh rate of the RandR mode that shows the centre of window: its dot
// clock over its total dots (twice that for an interlaced mode, half for a
// double-scanned one). Unknown when window is on no X display, or RandR tells
// no such mode (Xvfb's have no clock).
RefreshRate X11RefreshRate(SDL_Window* window);

// The socket of the X connection that window is on, -1 when it is on no X display.
int X11Socket(SDL_Window* window);

enum class X11Loss { kNone, kWindow, kConnection };

// From now on: a connection to the display that breaks before a window is watched
// (WatchX11Window) ends the process at once with exit_code, after one line on
// standard error, instead of Xlib's report; there is no picture yet whose closing
// could be waited for. Called before SDL's video starts.
void GuardX11Connection(int exit_code);

// Runs call and returns true; unless an X connection breaks under it while cut
// says that the break was asked for (the watchdog cut it after a stop): the call is
// then left at once where Xlib reports the loss, and false returned. For SDL's
// video starting and its window being made, where Xlib would end the process on a
// connection that no window watches yet, and for OpenGL's set-up, which crashes on
// a broken connection once Xlib lets it go on. SDL, cut short inside, must not be
// called again. Not nested.
bool CallUnlessCut(const std::function<bool()>& cut, const std::function<void()>& call);

// From now on Xlib's errors go through the host: an error about the watched window
// once another client destroyed it, and the loss of the connection, are recorded
// (X11Lost) instead of reported; Xlib no longer ends the process. Any other error
// is written as one line on standard error, the first time only. A later call
// watches the window anew (SDL makes a new X window when it adds OpenGL). Asks
// SDL for its system events, so that X11Event sees the window destroyed.
void WatchX11Window(SDL_Window* window);
// The window has closed: errors about it mean nothing any more.
void ForgetX11Window();
// One of SDL's system events.
void X11Event(const SDL_SysWMmsg& message);
X11Loss X11Lost();

}  // namespace hosts::window
