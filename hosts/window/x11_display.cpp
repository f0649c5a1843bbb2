#include "hosts/window/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace hosts::window {
namespace {

struct Watch {
  Display* display = nullptr;
  Window window = 0;
  X11Loss loss = X11Loss::kNone;
  bool error_written = false;
};
Watch watch;

Display* x11_display(SDL_Window* window, Window* x_window = nullptr) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  if (x_window != nullptr) *x_window = info.info.x11.window;
  return info.info.x11.display;
}

int on_x_error(Display* display, XErrorEvent* error) {
  const bool about_window = error->resourceid == watch.window &&
                            (error->error_code == BadWindow || error->error_code == BadDrawable);
  if (about_window && watch.window != 0) {
    watch.loss = X11Loss::kWindow;
    return 0;
  }
  // Whatever follows a loss is its echo.
  if (watch.loss != X11Loss::kNone || watch.error_written) return 0;
  char text[120] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "zeltogram: the display refused a request (%s, request %d); going on\n", text,
               error->request_code);
  watch.error_written = true;
  return 0;
}

int unwatched_loss_exit = 1;

// Where a call that CallUnlessCut runs on this thread is left when its connection
// is cut under it.
struct CutShort {
  sigjmp_buf at;
  const std::function<bool()>* cut = nullptr;
};
thread_local CutShort* cut_short = nullptr;

// Xlib calls this first on a broken connection. Within CallUnlessCut, after a cut,
// it leaves the call. On the watched display the exit handler below then decides,
// and by returning lets the process go on: every later call on the display returns
// at once. Elsewhere Xlib ends the process once this returns, so it does not
// return.
int on_io_error(Display* display) {
  if (cut_short != nullptr && (*cut_short->cut)()) {
    // Nothing of the call below is run again: its display is given up whole.
    CutShort* const leaving = cut_short;
    cut_short = nullptr;
    siglongjmp(leaving->at, 1);
  }
  if (display == watch.display) return 0;
  std::fputs("zeltogram: the display's connection was lost before the window opened\n", stderr);
  std::fflush(nullptr);
  std::_Exit(unwatched_loss_exit);
}

void on_io_exit(Display*, void*) { watch.loss = X11Loss::kConnection; }

// The window whose id the root's _NET_SUPPORTING_WM_CHECK names, or 0.
Window wm_check_window(Display* display, Window window) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window named = 0;
  if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    if (type == XA_WINDOW && format == 32 && count == 1) named = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  return named;
}

// An error handler for the moment of a query that may name a window gone by now.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

SigpipeIgnored::SigpipeIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous_);
}

SigpipeIgnored::~SigpipeIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }

bool MayRenderOnGpu(SDL_Window* window) {
  Display* display = x11_display(window);
  if (display == nullptr) return true;
  int opcode = 0;
  int event = 0;
  int error = 0;
  return XQueryExtension(display, "DRI3", &opcode, &event, &error) == True ||
         XQueryExtension(display, "DRI2", &opcode, &event, &error) == True;
}

bool WindowManaged(SDL_Window* window) {
  Display* display = x11_display(window);
  if (display == nullptr) return true;
  // A window manager that has gone may leave the property naming a window that no
  // longer exists, or that no longer names itself.
  XSync(display, False);
  const auto previous = XSetErrorHandler(&ignore_x_error);
  const Window named = wm_check_window(display, DefaultRootWindow(display));
  const bool managed = named != 0 && wm_check_window(display, named) == named;
  XSync(display, False);
  XSetErrorHandler(previous);
  return managed;
}

RefreshRate X11RefreshRate(SDL_Window* window) {
  Display* display = x11_display(window);
  int event = 0;
  int error = 0;
  if (display == nullptr || XRRQueryExtension(display, &event, &error) == False) return {};
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  const int centre_x = x + w / 2;
  const int centre_y = y + h / 2;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (resources == nullptr) return {};
  RefreshRate rate;
  for (int c = 0; c < resources->ncrtc && !rate.Known(); ++c) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[c]);
    if (crtc == nullptr) continue;
    const bool shows = crtc->mode != None && centre_x >= crtc->x && centre_y >= crtc->y &&
                       centre_x < crtc->x + static_cast<int>(crtc->width) &&
                       centre_y < crtc->y + static_cast<int>(crtc->height);
    for (int m = 0; shows && m < resources->nmode; ++m) {
      const XRRModeInfo& mode = resources->modes[m];
      if (mode.id != crtc->mode || mode.dotClock == 0 || mode.hTotal == 0 || mode.vTotal == 0) continue;
      std::uint64_t refreshes = mode.dotClock;
      std::uint64_t dots = std::uint64_t{mode.hTotal} * mode.vTotal;
      if ((mode.modeFlags & RR_Interlace) != 0) refreshes *= 2;
      if ((mode.modeFlags & RR_DoubleScan) != 0) dots *= 2;
      const std::uint64_t common = std::gcd(refreshes, dots);
      rate = {refreshes / common, dots / common};
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return rate;
}

int X11Socket(SDL_Window* window) {
  Display* display = x11_display(window);
  return display != nullptr ? ConnectionNumber(display) : -1;
}

void GuardX11Connection(int exit_code) {
  unwatched_loss_exit = exit_code;
  XSetErrorHandler(&on_x_error);
  XSetIOErrorHandler(&on_io_error);
}

bool CallUnlessCut(const std::function<bool()>& cut, const std::function<void()>& call) {
  CutShort here;
  here.cut = &cut;
  if (sigsetjmp(here.at, 0) != 0) return false;
  cut_short = &here;
  try {
    call();
  } catch (...) {
    cut_short = nullptr;
    throw;
  }
  cut_short = nullptr;
  return true;
}

void WatchX11Window(SDL_Window* window) {
  Window x_window = 0;
  Display* display = x11_display(window, &x_window);
  if (display == nullptr) return;
  watch.display = display;
  watch.window = x_window;
  XSetErrorHandler(&on_x_error);
  XSetIOErrorHandler(&on_io_error);
  XSetIOErrorExitHandler(display, &on_io_exit, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void ForgetX11Window() {
  // The errors of taking the window down are handled here, not by Xlib's default
  // handler, which SDL puts back before it closes the display.
  if (watch.display != nullptr && watch.loss != X11Loss::kConnection) XSync(watch.display, False);
  // The display stays watched: its connection may still break before SDL closes it.
  watch.window = 0;
  if (watch.loss == X11Loss::kWindow) watch.loss = X11Loss::kNone;
}

void X11Event(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message.msg.x11.event;
  if (event.type == DestroyNotify && event.xdestroywindow.window == watch.window && watch.window != 0) {
    watch.loss = X11Loss::kWindow;
  }
}

X11Loss X11Lost() { return watch.loss; }

}  // namespace hosts::window
