// How the window host starts SDL's video: once for the whole run, only on the
// displays the environment names, tried again for a moment on an X server that
// refuses the connection while it resets, and refused where its driver shows
// nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace hosts::window {

class WindowHost;

// How long a named display that refuses the connection is tried again: Xvfb and
// other X servers reset when their last client leaves and refuse whoever connects
// meanwhile, for a few milliseconds on an idle machine and longer on a busy one.
inline constexpr std::chrono::milliseconds kDisplayRetry{1000};

// Starts SDL's video on whatever driver SDL picks (or its video driver hint
// names), with DBUS_SESSION_BUS_ADDRESS set to a bus that is not there where the
// environment names none and none stands in XDG_RUNTIME_DIR, so that libdbus runs
// no dbus-launch; trying again every few milliseconds for up to retry when it fails,
// unless stopped says that the run is to end; on failure returns false with SDL's
// reason in error, followed by how often and for how long it was tried when it was
// tried more than once. Called by WindowHost.
bool StartSdlVideo(std::chrono::milliseconds retry, const std::function<bool()>& stopped, std::string& error);

// Whether SDL's video would start on a Wayland compositor: SDL_VIDEODRIVER or the
// hint names wayland first, or WAYLAND_DISPLAY alone names a display.
bool StartsOnWayland();

// Whether the Wayland compositor the environment names answers one round trip on a
// connection of the host's own, told to watch (its socket, then -1) while it waits.
// True when there is none to connect to: SDL then says why itself.
bool CompositorAnswers(const std::function<void(int socket)>& watch);

// SDL's video drivers that show nothing: dummy, offscreen, and evdev (the dummy
// driver with real keyboards).
bool ShowsNothing(std::string_view driver);

// Starts SDL's video once for the whole run and returns the host that keeps it, when
// it started on a display that shows pictures, or when a stop signal came while it
// started (the intro then ends at once through the host, with no window, rather
// than on another host). Otherwise returns null and says why
// in no_window: SDL's video did not start, or its driver shows nothing (its dummy
// and offscreen drivers, evdev); no_window stays empty when the environment names
// no display at all (DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER), which needs no
// word. Called by main to choose a host.
std::unique_ptr<WindowHost> StartOnDisplay(std::string& no_window);

}  // namespace hosts::window
