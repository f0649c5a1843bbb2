#include "hosts/window/window_host.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <stdexcept>

#include "hosts/shared/host_run.h"
#include "hosts/shared/key_path.h"
#include "hosts/shared/screenshot.h"
#include "hosts/shared/stop_signals.h"
#include "hosts/window/display_start.h"
#include "hosts/window/display_watchdog.h"
#include "hosts/window/picture_geometry.h"
#include "hosts/shared/text_screen_picture.h"
#include "hosts/window/window_look.h"
#include "hosts/window/window_presenter.h"
#include "hosts/window/window_test_seam.h"
#include "hosts/window/x11_display.h"
#include "platform/video_bios.h"

namespace hosts::window {
namespace {

// How long F12's notice stays in the title: three seconds of frames.
constexpr std::uint32_t kNoticeFrames = 210;
// How often the clips made in the background are looked at: every second.
constexpr std::uint32_t kClipPollFrames = 70;
// How long Shift waits for F12 before the program gets it: 14 frames, 0.2 s.
constexpr std::uint32_t kShiftWaitFrames = 14;

// Ends the program's run when its window cannot be opened; caught by RunWindow.
class NoWindow : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

struct WindowHost::State {
  WindowOptions options;
  StopSignals stop_signals;
  SigpipeIgnored sigpipe_ignored;
  DisplayWatchdog watchdog{stop_signals};
  bool sdl_started = false;
  std::string start_error;

  SDL_Window* window = nullptr;
  std::unique_ptr<WindowPresenter> presenter;
  int presents = 0;
  bool closing = false;  // the window or the display has gone; nothing more is drawn
  std::uint32_t frame = 0;  // the frame point whose frame is on screen
  // The frame of a frame point that a key cut short, taken but not yet shown: the
  // text screen takes its place, or the next present shows it first.
  bool frame_taken = false;
  // F12's notice in the title, outside the picture it kept, until this frame point.
  std::optional<std::uint32_t> notice_until;
  // The window or the display's connection is gone: SDL is left as it is, since
  // taking its window down waits for the server to confirm that the window was
  // unmapped, which would never come.
  bool abandoned = false;
  bool cut_told = false;

  WindowPacing pacing;

  bool fullscreen = false;
  bool fullscreen_by_manager = false;
  SDL_Rect windowed{};

  KeyPath keys;
  bool key_went_down = false;  // for the program, since the last frame point
  // Shift held back from the program for a moment, as it may begin Shift+F12 (the
  // HID usage, and the frame point it went down at); and a Shift whose release
  // belongs to that chord too.
  std::optional<std::pair<std::uint16_t, std::uint32_t>> held_shift;
  std::optional<std::uint16_t> chord_shift;
  void DeliverHeldShift();
  // The intro was ended from outside: the window closed or lost, or a signal.
  bool ended_from_outside = false;
  bool showing_text = false;
  WindowLook look;

  void OpenWindow();
  void EndFromOutside();
  void CycleLook();
  void ShowText();
  void WaitForTheEnd();
  bool TextScreenEnds(const SDL_Event& event);
  void CloseWindow();
  void Present();
  void ShowTakenFrame();
  void PumpEvents();
  bool WaitForFrame(std::uint32_t frame);
  void WindowEvent(const SDL_WindowEvent& event);
  void KeyEvent(const SDL_KeyboardEvent& event);
  void ToggleFullscreen();
  void NoticeLoss();
  void TellCut();
};

void WindowHost::State::OpenWindow() {
  // Until the window tells its connection: SDL's own to the display named.
  watchdog.WatchNamedDisplay();
  Size size;
  const bool made = CallUnlessCut([this] { return watchdog.Cut(); }, [&] {
    SDL_Rect usable{};
    SDL_GetDisplayUsableBounds(0, &usable);
    size = OpeningWindowSize(options.size, {usable.w, usable.h});
    // Hidden until the way of drawing is settled: an OpenGL renderer makes SDL
    // replace the window.
    window = SDL_CreateWindow("zeltogram", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (window != nullptr) WatchX11Window(window);
  });
  if (!made) {
    // The display did not answer a stop: the intro ends without a window.
    abandoned = true;
    closing = true;
    CloseWindow();
    return;
  }
  if (options.size.w > 0 && !(size == options.size)) {
    std::fprintf(stderr, "zeltogram: a %dx%d window does not fit on the screen; opening it at %dx%d\n",
                 options.size.w, options.size.h, size.w, size.h);
  }
  if (window == nullptr) throw NoWindow(std::string("cannot open a window: ") + SDL_GetError());
  watchdog.Watch(DisplaySocket(window));
  const Size least = MinimumWindowSize(size);
  SDL_SetWindowMinimumSize(window, least.w, least.h);

  // OpenGL's set-up, which would crash on a connection cut under it, is left
  // where Xlib sees the cut; elsewhere (Wayland) it is not cut.
  if (X11Socket(window) < 0) watchdog.Watch(-1);
  if (!CallUnlessCut([this] { return watchdog.Cut(); }, [&] { presenter = ChoosePresenter(window, options.scale); })) {
    abandoned = true;
    closing = true;
    CloseWindow();
    return;
  }
  if (presenter == nullptr) {
    const std::string why = SDL_GetError();
    CloseWindow();
    throw NoWindow("cannot draw in the window: " + why);
  }
  presenter->UseLook(look.Current());
  showing_text = false;
  WatchX11Window(window);
  watchdog.Watch(DisplaySocket(window));
  // The keys belong to the emulated keyboard; no input method in between.
  SDL_StopTextInput();
  if (options.fullscreen) ToggleFullscreen();  // before it is shown: full screen from the first frame
  SDL_ShowWindow(window);
  PumpEvents();  // lets the window be mapped and shown before the first present
  if (X11Lost() == X11Loss::kConnection) {
    CloseWindow();
    throw NoWindow("the display's connection was lost as the window opened");
  }
  const int refresh_hz = WindowRefreshHz(window);
  pacing.Choose(*presenter, refresh_hz, options.pace, DisplayRefreshRate(window));
  presenter->Invalidate();
  Present();
}

// Once, when the watchdog has cut the display's connection.
void WindowHost::State::TellCut() {
  if (!watchdog.Cut() || cut_told) return;
  std::fputs("zeltogram: the display did not answer; ending without it\n", stderr);
  cut_told = true;
}

void WindowHost::State::CloseWindow() {
  if (X11Lost() != X11Loss::kNone) abandoned = true;
  const bool was_open = window != nullptr && !abandoned;
  if (abandoned && presenter != nullptr) presenter->Abandon();
  presenter.reset();
  frame_taken = false;
  if (!abandoned && window != nullptr) SDL_DestroyWindow(window);
  window = nullptr;
  TellCut();
  watchdog.Watch(-1);
  pacing.Forget();
  fullscreen = false;
  if (was_open) {
    SDL_PumpEvents();  // the window disappears now, not at the next event poll
    ForgetX11Window();
  }
}

void WindowHost::State::Present() {
  if (closing || presenter == nullptr) return;
  ShowTakenFrame();
  if (presenter->Present()) ++presents;
  look.Check(presenter->PictureHeight());
}

void WindowHost::State::ShowTakenFrame() {
  if (!frame_taken) return;
  frame_taken = false;
  if (closing || presenter == nullptr) return;
  if (presenter->PresentTaken()) ++presents;
}

void WindowHost::State::EndFromOutside() {
  ended_from_outside = true;
  keys.PressEscape();
}

void WindowHost::State::CycleLook() {
  look.Cycle();
  if (presenter == nullptr) return;
  presenter->UseLook(look.Current());
  Present();
}

void WindowHost::State::ShowText() {
  frame_taken = false;  // the text screen takes its place
  if (presenter == nullptr || closing) return;
  presenter->ShowText(DrawTextDots(CurrentTextScreen(), BuiltInConsoleFont()));
  ++presents;
}

// Until the next key, a click, or the window closed or lost; polled 50 times a second,
// since SDL's wait wakes itself with an X event to the window, which may be gone by then.
void WindowHost::State::WaitForTheEnd() {
  for (;;) {
    SDL_Event event;
    bool none = false;
    {
      const DisplayWatchdog::Waiting waiting(watchdog);
      none = SDL_PollEvent(&event) == 0;
      if (!none && TextScreenEnds(event)) return;
      if (X11Lost() != X11Loss::kNone || stop_signals.Requested()) return;
      Present();
    }
    if (none) SDL_Delay(20);
  }
}

// One event while the text screen waits: true when it ends the wait.
bool WindowHost::State::TextScreenEnds(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      if (event.key.repeat != 0) return false;
      if (event.key.keysym.scancode == SDL_SCANCODE_F11) {
        ToggleFullscreen();
      } else if (event.key.keysym.scancode == kLookKey) {
        CycleLook();
      } else if (event.key.keysym.scancode == kScreenshotUsage) {
        // The text screen's own picture, as it stands.
        const KeptFrame kept = KeepScreenText(frame);
        std::fprintf(stderr, "%s\n", KeptFrameLine(frame, kept).c_str());
        SDL_SetWindowTitle(window, ("zeltogram - " + KeptFrameNotice(frame, kept)).c_str());
      } else {
        return true;
      }
      return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_QUIT:
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
      WindowEvent(event.window);
      return false;
    case SDL_SYSWMEVENT:
      X11Event(*event.syswm.msg);
      return false;
    default:
      return false;
  }
}

// Full screen shows the whole picture letterboxed and gives back the same window.
// A window manager puts a window on the whole screen when asked; without one the
// request would go unheard while SDL took the window for screen-sized, so the
// window is moved and sized to cover the screen instead.
void WindowHost::State::ToggleFullscreen() {
  if (!fullscreen) {
    SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
    SDL_GetWindowSize(window, &windowed.w, &windowed.h);
    fullscreen_by_manager = WindowManaged(window);
    if (fullscreen_by_manager) {
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_Rect screen{};
      const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
      if (SDL_GetDisplayBounds(display, &screen) != 0) return;
      SDL_SetWindowPosition(window, screen.x, screen.y);
      SDL_SetWindowSize(window, screen.w, screen.h);
      SDL_RaiseWindow(window);
    }
    fullscreen = true;
  } else {
    if (fullscreen_by_manager) SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowSize(window, windowed.w, windowed.h);
    SDL_SetWindowPosition(window, windowed.x, windowed.y);
    fullscreen = false;
  }
  presenter->Invalidate();
}

void WindowHost::State::DeliverHeldShift() {
  if (!held_shift) return;
  key_went_down = true;
  keys.KeyDown(held_shift->first, false);
  held_shift.reset();
}

void WindowHost::State::KeyEvent(const SDL_KeyboardEvent& event) {
  const bool down = event.type == SDL_KEYDOWN;
  // SDL's scancodes are the HID usages.
  const auto usage = static_cast<std::uint16_t>(event.keysym.scancode);
  if (usage == SDL_SCANCODE_LSHIFT || usage == SDL_SCANCODE_RSHIFT) {
    if (down && !held_shift && !chord_shift && event.repeat == 0) {
      held_shift = std::pair(usage, frame);
      return;
    }
    if (down && ((held_shift && held_shift->first == usage) || chord_shift == usage)) return;
    if (!down && chord_shift == usage) {
      chord_shift.reset();
      return;
    }
  }
  // Anything else comes after the Shift that went down before it.
  if (usage != kScreenshotUsage) DeliverHeldShift();
  if (event.keysym.scancode == kScreenshotUsage) {  // the program never sees it
    const bool shifted = held_shift.has_value() || (event.keysym.mod & KMOD_SHIFT) != 0;
    if (down && event.repeat == 0 && held_shift) {
      // The Shift of the chord is the host's: the program never sees it either.
      chord_shift = held_shift->first;
      held_shift.reset();
    }
    if (down && event.repeat == 0 && window != nullptr && shifted) {
      // Shift+F12: the last ten seconds, made in the background.
      std::fprintf(stderr, "%s\n", KeepLastSeconds(frame, keys.Delivered()).c_str());
      SDL_SetWindowTitle(window, ("zeltogram - the last ten seconds to zeltogram-clip-" + std::to_string(frame) + ".mp4").c_str());
      notice_until = frame + kNoticeFrames;
    } else if (down && event.repeat == 0 && window != nullptr) {
      const KeptFrame kept = KeepScreenFrame(frame);
      std::fprintf(stderr, "%s\n", KeptFrameLine(frame, kept).c_str());
      SDL_SetWindowTitle(window, ("zeltogram - " + KeptFrameNotice(frame, kept)).c_str());
      notice_until = frame + kNoticeFrames;
    }
    return;
  }
  if (event.keysym.scancode == kLookKey) {  // nor this one
    if (down && event.repeat == 0) CycleLook();
    return;
  }
  if (down && event.repeat == 0 && event.keysym.scancode == SDL_SCANCODE_F11 && window != nullptr && !closing) {
    ToggleFullscreen();
  }
  if (down) {
    if (event.repeat == 0) key_went_down = true;
    keys.KeyDown(usage, event.repeat != 0);
  } else {
    keys.KeyUp(usage);
  }
}

void WindowHost::State::WindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      EndFromOutside();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (presenter != nullptr) presenter->Invalidate();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      if (window != nullptr) {
        const int refresh_hz = WindowRefreshHz(window);
        pacing.DisplayChanged(*presenter, refresh_hz, DisplayRefreshRate(window));
      }
      break;
    default:
      break;
  }
}

// The window destroyed by another client, or the display gone: a close, and
// nothing more to draw on.
void WindowHost::State::NoticeLoss() {
  const X11Loss loss = X11Lost();
  if (loss == X11Loss::kNone || closing) return;
  closing = true;
  EndFromOutside();
  if (loss != X11Loss::kConnection) return;
  if (watchdog.Cut()) {
    TellCut();
  } else {
    std::fputs("zeltogram: the display's connection was lost; ending\n", stderr);
  }
}

// The clock's wait for the frame, taking the host's events as they come: a key
// that goes down for the program, or a stop, ends it early, and the frame point
// comes at once, so the intro ends at the key's own moment rather than at the end
// of a frame. Whatever else comes (the window's own keys, exposures) is handled and
// the wait goes on. True when a key or a stop ended it.
bool WindowHost::State::WaitForFrame(std::uint32_t frame) {
  if (frame != 0 && window != nullptr && !closing) {
    key_went_down = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pacing.NextDue() -
                                                                               std::chrono::steady_clock::now());
      // The last millisecond on the pacer's own finer wait.
      if (left.count() <= 1) break;
      if (SDL_WaitEventTimeout(nullptr, static_cast<int>(left.count() - 1)) == 0) continue;
      PumpEvents();
      if (key_went_down || ended_from_outside) return true;
    }
  }
  pacing.WaitForClock(frame);
  return false;
}

void WindowHost::State::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        KeyEvent(event.key);
        break;
      case SDL_QUIT:
        EndFromOutside();
        break;
      case SDL_WINDOWEVENT:
        WindowEvent(event.window);
        break;
      case SDL_SYSWMEVENT:
        X11Event(*event.syswm.msg);
        break;
      case SDL_RENDER_TARGETS_RESET:  // Direct3D lost the prescaled texture's contents
        if (presenter != nullptr) presenter->Invalidate();
        break;
      default:
        break;
    }
  }
  NoticeLoss();
  if (stop_signals.Requested()) EndFromOutside();
}

WindowHost::WindowHost(std::chrono::milliseconds display_retry) : state_(std::make_unique<State>()) {
  State& s = *state_;
  // A display that does not answer as SDL connects to it or starts on it holds up
  // no stop: the watchdog cuts SDL's connections, and the start is given up.
  // SDL's Wayland driver would crash on a cut connection: the compositor is asked
  // on one of the host's own first.
  GuardX11Connection(kNoWindowExitCode);
  {
    const DisplayWatchdog::Waiting waiting(s.watchdog);
    const bool answers = !StartsOnWayland() || CompositorAnswers([&s](int socket) { s.watchdog.Watch(socket); });
    s.watchdog.WatchNamedDisplay();
    const auto stopped = [&s] { return s.stop_signals.Requested(); };
    const bool whole = answers && CallUnlessCut([&s] { return s.watchdog.Cut(); }, [&] {
      s.sdl_started = StartSdlVideo(display_retry, stopped, s.start_error);
    });
    if (!whole) {
      s.sdl_started = false;
      s.abandoned = true;
      s.start_error = "the display did not answer";
    }
  }
  // SDL's Wayland driver has no window surface of its own: it keeps the surface's
  // pixels in a texture of a renderer it makes, which is the surface path there.
  if (state_->sdl_started && VideoDriver() == "wayland") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
}

WindowHost::~WindowHost() {
  const DisplayWatchdog::Waiting waiting(state_->watchdog);
  state_->CloseWindow();
  if (state_->sdl_started && !state_->abandoned) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
}

bool WindowHost::Started() const { return state_->sdl_started; }
bool WindowHost::StopAsked() const { return state_->stop_signals.Requested(); }
const std::string& WindowHost::StartError() const { return state_->start_error; }
std::string WindowHost::VideoDriver() const {
  const char* driver = state_->sdl_started ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver != nullptr ? driver : "";
}
void WindowHost::SetOptions(const WindowOptions& options) { state_->options = options; }
void WindowHost::UseLook(Look look) {
  if (look != state_->look.Current()) state_->CycleLook();
}

// The test seam (window_test_seam.h).
bool WindowHostSeam::WindowOpen(const WindowHost& host) { return host.state_->window != nullptr; }
const Pacing& WindowHostSeam::CurrentPacing(const WindowHost& host) { return host.state_->pacing.Current(); }
Presentation WindowHostSeam::CurrentPresentation(const WindowHost& host) {
  return host.state_->presenter != nullptr ? host.state_->presenter->Kind() : Presentation::kNone;
}
int WindowHostSeam::Presents(const WindowHost& host) { return host.state_->presents; }
bool WindowHostSeam::Fullscreen(const WindowHost& host) { return host.state_->fullscreen; }
Look WindowHostSeam::CurrentLook(const WindowHost& host) { return host.state_->look.Current(); }
bool WindowHostSeam::ShowingText(const WindowHost& host) { return host.state_->showing_text; }

void WindowHost::VideoModeChanged(std::uint8_t mode) {
  State& s = *state_;
  const DisplayWatchdog::Waiting waiting(s.watchdog);
  if (mode == platform::kGraphicsMode) {
    if (s.window == nullptr) {
      // A stop already asked ends the intro at its first frame point: no window.
      if ((!s.sdl_started || s.abandoned) && s.stop_signals.Requested()) return;
      if (!s.sdl_started) throw NoWindow("SDL's video did not start: " + s.start_error);
      if (s.abandoned) throw NoWindow("the window or the display's connection was lost");
      s.presents = 0;
      s.closing = false;
      s.OpenWindow();
    } else {
      // Mode 13h set again: its cleared screen shows until the next frame point.
      if (s.showing_text) s.presenter->ShowFrame();
      s.showing_text = false;
      s.Present();
    }
  } else if (platform::IsTextMode(mode) && s.window != nullptr) {
    if (s.ended_from_outside || s.closing) {
      s.CloseWindow();
    } else {
      s.showing_text = true;
      s.pacing.TextShown(*s.presenter);
      s.ShowText();
    }
  }
}

void WindowHost::ConsoleOutput(std::string_view text) {
  platform::Host::ConsoleOutput(text);
  const DisplayWatchdog::Waiting waiting(state_->watchdog);
  if (state_->showing_text) state_->ShowText();
}

void WindowHost::ConsoleCleared() {
  platform::Host::ConsoleCleared();
  const DisplayWatchdog::Waiting waiting(state_->watchdog);
  if (state_->showing_text) state_->ShowText();
}

void WindowHost::FramePoint(std::uint32_t frame) {
  State& s = *state_;
  const DisplayWatchdog::Waiting waiting(s.watchdog);
  // The frame buffer holds this frame from now on: F12 during the wait keeps it.
  s.frame = frame;
  // The frame of the frame point before, if a key cut that one short: shown now,
  // as soon as the program went on drawing rather than ending.
  s.ShowTakenFrame();
  if (s.window != nullptr && s.pacing.Vsync() && !s.closing) {
    if (s.pacing.PresentWithVsync(*s.presenter, frame)) ++s.presents;
  } else {
    // A wait that a key ended takes the frame and leaves it to the next present:
    // the program takes the key at this frame point, and when the key ends the
    // intro, the text screen takes the frame's place at once rather than after it.
    const bool cut_short = s.WaitForFrame(frame);
    if (s.window != nullptr && cut_short && !s.closing && s.presenter != nullptr) {
      s.presenter->TakeFrame();
      s.frame_taken = true;
    } else if (s.window != nullptr) {
      s.Present();
    }
    // Where the display's frames stopped, whether they come again.
    if (s.window != nullptr && !s.closing && s.presenter != nullptr) s.pacing.AfterClockFrame(*s.presenter, frame);
  }
  if (frame % kClipPollFrames == 0) std::fputs(FinishedClips().c_str(), stderr);
  if (s.notice_until && frame >= *s.notice_until) {
    s.notice_until.reset();
    if (s.window != nullptr) SDL_SetWindowTitle(s.window, "zeltogram");
  }
  if (s.sdl_started && !s.abandoned) {
    s.PumpEvents();
  } else if (s.stop_signals.Requested()) {
    s.keys.PressEscape();
  }
  // A Shift that no F12 followed reaches the program a moment late.
  if (s.held_shift && frame - s.held_shift->second >= kShiftWaitFrames) s.DeliverHeldShift();
  s.keys.Deliver();
}

void WindowHost::ProgramEnded(int exit_code) {
  State& s = *state_;
  s.watchdog.ProgramEnded(exit_code);
  if (s.showing_text && s.window != nullptr && !s.closing && !s.ended_from_outside) s.WaitForTheEnd();
  s.showing_text = false;
  const DisplayWatchdog::Waiting waiting(s.watchdog);
  s.CloseWindow();
}

int RunWindow(const ProgramRun& run, WindowHost& host, const WindowOptions& options) {
  host.SetOptions(options);
  try {
    return RunOnHost(host, run);
  } catch (const NoWindow& no_window) {
    std::fprintf(stderr, "zeltogram: %s\n", no_window.what());
    return kNoWindowExitCode;
  }
}

}  // namespace hosts::window
