#include "hosts/window/display_start.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <thread>

#include "hosts/window/window_host.h"

namespace hosts::window {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRetryPause{20};
constexpr std::string_view kVirtualDrivers[] = {"dummy", "offscreen", "evdev"};

// SDL asks libdbus for the session bus (for the screen saver and input methods).
// Where none is named and none stands at its usual place, libdbus would run
// dbus-launch to start one, trying every folder of the PATH: a program started
// behind the user's back, and a bus daemon left behind. Naming no usable bus
// instead makes libdbus fail at once; a window needs no bus to show the intro.
void no_bus_autolaunch() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    struct stat bus {};
    if (::stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

// Whether libdecor, which SDL's Wayland driver draws a window's frame with where
// the compositor does not, has a plugin to draw with: without one its fallback
// leaves SDL 2's window unshown, all black, with every present waiting out SDL's
// timeout for a frame that never comes.
bool libdecor_can_draw() {
  std::vector<std::filesystem::path> folders;
  if (const char* folder = std::getenv("LIBDECOR_PLUGIN_DIR")) folders.emplace_back(folder);
  Dl_info sdl{};
  if (::dladdr(reinterpret_cast<void*>(&SDL_Init), &sdl) != 0 && sdl.dli_fname != nullptr) {
    folders.push_back(std::filesystem::path(sdl.dli_fname).parent_path() / "libdecor" / "plugins-1");
  }
  std::error_code error;
  for (const std::filesystem::path& folder : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".so") return true;
    }
  }
  return false;
}

bool start_once() {
  // The window host installs its own stop signal handlers (StopSignals); SDL's
  // would only turn the signals into SDL_QUIT behind our back.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface is X's own shared memory image, not a texture that SDL
  // would draw with OpenGL: that is the point of using it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Without libdecor's drawing, the compositor's own frame (xdg-decoration) or
  // none: the picture shows either way.
  if (!libdecor_can_draw()) SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

bool StartSdlVideo(std::chrono::milliseconds retry, const std::function<bool()>& stopped, std::string& error) {
  no_bus_autolaunch();
  const Clock::time_point start = Clock::now();
  int tries = 0;
  while (true) {
    ++tries;
    if (start_once()) return true;
    error = SDL_GetError();
    if (stopped() || Clock::now() - start + kRetryPause > retry) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  if (tries > 1) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char tried[64];
    std::snprintf(tried, sizeof tried, "; tried %d times in %.1f s", tries, seconds);
    error += tried;
  }
  return false;
}

bool StartsOnWayland() {
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const char* drivers = forced != nullptr ? forced : hint;
  if (drivers != nullptr) return std::string_view(drivers).rfind("wayland", 0) == 0;
  return std::getenv("WAYLAND_DISPLAY") != nullptr && std::getenv("DISPLAY") == nullptr;
}

bool CompositorAnswers(const std::function<void(int socket)>& watch) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return true;
  watch(wl_display_get_fd(display));
  const bool answered = wl_display_roundtrip(display) >= 0;
  watch(-1);
  wl_display_disconnect(display);
  return answered;
}

bool ShowsNothing(std::string_view driver) {
  return std::find(std::begin(kVirtualDrivers), std::end(kVirtualDrivers), driver) != std::end(kVirtualDrivers);
}

std::unique_ptr<WindowHost> StartOnDisplay(std::string& no_window) {
  no_window.clear();
  // Without a display named in the environment (and no video driver forced),
  // SDL would only probe and complain; there is nothing to open a window on.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool forced = std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (display == nullptr && wayland == nullptr && !forced) return nullptr;
  std::string where;
  if (!forced) {
    // Only the displays named: left to itself, SDL would go on from a display it
    // cannot reach to one that shows nothing.
    // SDL's own order: X11 first (XWayland), then Wayland.
    std::string drivers;
    if (display != nullptr) {
      drivers = "x11";
      where = std::string("DISPLAY=") + display;
    }
    if (wayland != nullptr) {
      drivers += drivers.empty() ? "wayland" : ",wayland";
      where += (where.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wayland;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  auto host = std::make_unique<WindowHost>(forced ? std::chrono::milliseconds{} : kDisplayRetry);
  if (host->StopAsked()) return host;
  if (!host->Started()) {
    no_window = "SDL's video did not start" + (where.empty() ? "" : " on " + where) + " (" + host->StartError() + ")";
    return nullptr;
  }
  const std::string driver = host->VideoDriver();
  if (ShowsNothing(driver)) {
    no_window = "SDL's video driver \"" + driver + "\" shows nothing";
    return nullptr;
  }
  if (SDL_GetNumVideoDisplays() <= 0) {
    no_window = "SDL's video driver \"" + driver + "\" found no screen";
    return nullptr;
  }
  return host;
}

}  // namespace hosts::window
