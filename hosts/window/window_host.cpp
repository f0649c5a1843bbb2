#include "hosts/window/window_host.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/shared/frame_pacer.h"
#include "hosts/shared/host_run.h"
#include "hosts/shared/key_path.h"
#include "hosts/shared/stop_signals.h"
#include "hosts/window/picture_geometry.h"
#include "hosts/window/picture_scaler.h"
#include "hosts/window/x11_display.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace hosts::window {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Size kFallbackWindowSize{960, 720};
constexpr int kMinimumWindowWidth = 160;
constexpr int kMinimumWindowHeight = 120;
// Blank presents when the window opens; the first few may return at once while a
// driver fills its queue of buffers, the median of the rest tells.
constexpr int kCalibrationPresents = 12;
// When the last half second of frames took on average less than half the time
// their refreshes should, presents have stopped waiting (a minimised or hidden
// window on many desktops): the clock takes over for the rest of the window's life.
constexpr int kWatchedFrames = 35;

// SDL's drivers without a display ("evdev" is the dummy one with real keyboards).
constexpr std::string_view kVirtualDrivers[] = {"dummy", "offscreen", "evdev"};
// OpenGL drivers that draw with the processor.
constexpr std::string_view kSoftwareRasterisers[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};

// Ends the program's run when its window cannot be opened; caught by RunWindow.
class NoWindow : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool start_sdl_video() {
  // The window host installs its own stop signal handlers (StopSignals); SDL's
  // would only turn the signals into SDL_QUIT behind our back.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface is X's own shared memory image, not a texture that SDL
  // would draw with OpenGL: that is the point of using it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool is_virtual_driver(std::string_view name) {
  return std::find(std::begin(kVirtualDrivers), std::end(kVirtualDrivers), name) != std::end(kVirtualDrivers);
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Whether the renderer draws with the processor: SDL's software renderer, or
// OpenGL on a software rasteriser. Asked right after the renderer was made, while
// its OpenGL context is current.
bool renderer_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (std::string_view(info.name).rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  if (name == nullptr) return false;
  const std::string_view renderer_name(name);
  for (std::string_view software : kSoftwareRasterisers) {
    if (renderer_name.find(software) != std::string_view::npos) return true;
  }
  return false;
}

// What ZELTOGRAM_PRESENT asks for: "surface", "renderer", or nothing (chosen by
// what the renderer is).
WindowHost::Presentation asked_presentation() {
  const char* asked = std::getenv("ZELTOGRAM_PRESENT");
  if (asked == nullptr) return WindowHost::Presentation::kNone;
  const std::string_view value(asked);
  if (value == "surface") return WindowHost::Presentation::kSurface;
  if (value == "renderer") return WindowHost::Presentation::kRenderer;
  return WindowHost::Presentation::kNone;
}

}  // namespace

struct WindowHost::State {
  StopSignals stop_signals;
  struct sigaction previous_sigpipe {};
  bool sdl_started = false;
  std::string start_error;

  SDL_Window* window = nullptr;
  Presentation presentation = Presentation::kNone;
  int presents = 0;
  // The window's contents were lost (exposed) or its size changed: the next present
  // is a whole one.
  bool present_whole = true;
  bool closing = false;  // the window or the display has gone; nothing more is drawn
  // The window or the display's connection is gone: SDL is left as it is, since
  // taking its window down waits for the server to confirm that the window was
  // unmapped, which would never come.
  bool abandoned = false;

  DacColours colours;
  FrameChanges changes;

  // The surface: the picture scaled by the processor into the window's own pixels.
  SDL_Surface* surface = nullptr;
  Size surface_size{};
  Rect picture{};
  SharpScaler scaler;
  std::array<std::uint32_t, 256> surface_colours{};

  // The renderer: the frame as a texture, enlarged by whole multiples into a
  // render target (nearest neighbour), read with linear filtering when drawn to the
  // window; prescaled is null when the renderer has no render targets.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame_texture = nullptr;
  SDL_Texture* prescaled = nullptr;
  Size prescaled_size{};
  bool prescaled_stale = true;
  bool render_targets = false;
  Size max_texture{};

  FramePacer pacer;
  Pacing pacing;
  Clock::time_point last_present{};
  std::array<double, kWatchedFrames> frame_intervals{};
  int watched_frames = 0;

  bool fullscreen = false;
  bool fullscreen_by_manager = false;
  SDL_Rect windowed{};

  KeyPath keys;

  void OpenWindow();
  bool UseRenderer(bool only_in_hardware);
  void CloseWindow();
  void TakeFrame();
  void Present();
  void PresentSurface();
  void UploadTexture();
  void DrawWithRenderer();
  void ChoosePacing(bool vsync_offered);
  void UseClock();
  void PresentWithVsync(std::uint32_t frame);
  void PumpEvents();
  void WindowEvent(const SDL_WindowEvent& event);
  void KeyEvent(const SDL_KeyboardEvent& event);
  void ToggleFullscreen();
  void NoticeLoss();
  int WindowRefresh() const;
};

void WindowHost::State::OpenWindow() {
  Size size = kFallbackWindowSize;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) size = DefaultWindowSize(usable.w, usable.h);
  // Hidden until the way of drawing is settled: an OpenGL renderer makes SDL
  // replace the window.
  window = SDL_CreateWindow("zeltogram", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (window == nullptr) throw NoWindow(std::string("cannot open a window: ") + SDL_GetError());
  WatchX11Window(window);
  SDL_SetWindowMinimumSize(window, kMinimumWindowWidth, kMinimumWindowHeight);

  const Presentation asked = asked_presentation();
  bool drawn = false;
  if (asked == Presentation::kRenderer) {
    drawn = UseRenderer(false);
  } else if (asked == Presentation::kNone && MayRenderOnGpu(window)) {
    drawn = UseRenderer(true);
  }
  if (!drawn) {
    SDL_Surface* own = SDL_GetWindowSurface(window);
    if (own != nullptr && own->format->BytesPerPixel == 4) {
      presentation = Presentation::kSurface;
      drawn = true;
    } else {
      drawn = UseRenderer(false);  // a 16-bit display, say: SDL's renderer copes
    }
  }
  if (!drawn) {
    const std::string why = SDL_GetError();
    CloseWindow();
    throw NoWindow("cannot draw in the window: " + why);
  }
  WatchX11Window(window);
  // The keys belong to the emulated keyboard; no input method in between.
  SDL_StopTextInput();
  SDL_ShowWindow(window);
  PumpEvents();  // lets the window be mapped and shown before the first present
  if (X11Lost() == X11Loss::kConnection) {
    CloseWindow();
    throw NoWindow("the display's connection was lost as the window opened");
  }

  colours.Invalidate();
  changes.Forget();
  present_whole = true;
  if (presentation == Presentation::kRenderer) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    TakeFrame();
    UploadTexture();
    ChoosePacing((info.flags & SDL_RENDERER_PRESENTVSYNC) != 0);
  } else {
    ChoosePacing(false);
  }
}

// Makes the renderer and its frame texture; with only_in_hardware, gives up on a
// renderer that draws with the processor.
bool WindowHost::State::UseRenderer(bool only_in_hardware) {
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr && !only_in_hardware) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer != nullptr && only_in_hardware && renderer_in_software(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  }
  if (renderer == nullptr) return false;
  frame_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, kFrameWidth,
                                    kFrameHeight);
  if (frame_texture == nullptr) {
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    return false;
  }
  SDL_SetTextureScaleMode(frame_texture, SDL_ScaleModeNearest);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  render_targets = SDL_RenderTargetSupported(renderer) == SDL_TRUE;
  max_texture = {info.max_texture_width, info.max_texture_height};
  presentation = Presentation::kRenderer;
  return true;
}

void WindowHost::State::CloseWindow() {
  if (X11Lost() != X11Loss::kNone) abandoned = true;
  if (!abandoned) {
    if (prescaled != nullptr) SDL_DestroyTexture(prescaled);
    if (frame_texture != nullptr) SDL_DestroyTexture(frame_texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
  }
  const bool was_open = window != nullptr && !abandoned;
  prescaled = nullptr;
  frame_texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  surface = nullptr;
  surface_size = {};
  prescaled_size = {};
  presentation = Presentation::kNone;
  pacing = {};
  fullscreen = false;
  if (was_open) {
    SDL_PumpEvents();  // the window disappears now, not at the next event poll
    ForgetX11Window();
  }
}

// The frame as it stands, against the one shown before.
void WindowHost::State::TakeFrame() {
  const bool new_colours = colours.Refresh();
  if (presentation == Presentation::kSurface) {
    if (new_colours && surface != nullptr) {
      const Rgb8Palette& palette = colours.Palette();
      for (int c = 0; c < 256; ++c) {
        surface_colours[c] = SDL_MapRGB(surface->format, palette[c].red, palette[c].green, palette[c].blue);
      }
    }
    changes.Take(platform::FrameBuffer(), surface_colours.data());
  } else {
    changes.Take(platform::FrameBuffer(), colours.Rgba().data());
  }
}

void WindowHost::State::Present() {
  if (closing) return;
  if (presentation == Presentation::kSurface) {
    PresentSurface();
    return;
  }
  TakeFrame();
  if (changes.Any()) UploadTexture();
  if (!changes.Any() && !present_whole) return;
  DrawWithRenderer();
  SDL_RenderPresent(renderer);
  present_whole = false;
  ++presents;
}

// The processor's way: the window's pixels are the picture enlarged where the
// frame changed, and only those parts go to the display.
void WindowHost::State::PresentSurface() {
  SDL_Surface* now = SDL_GetWindowSurface(window);
  if (now == nullptr) return;
  const Size now_size{now->w, now->h};
  if (now != surface || !(now_size == surface_size)) {
    surface = now;
    surface_size = now_size;
    present_whole = true;
    picture = Letterbox(now->w, now->h);
    scaler.Resize({picture.w, picture.h});
    colours.Invalidate();  // the window's pixel format may differ
  }
  TakeFrame();
  if (present_whole) {
    // A new surface, or one whose pixels SDL may have replaced: all of it afresh.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    scaler.Invalidate();
  }
  auto* origin = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                  static_cast<std::ptrdiff_t>(picture.y) * surface->pitch) +
                 picture.x;
  const std::vector<Rect>& drawn = scaler.Draw(changes.Pixels(), changes.Rows(), origin, surface->pitch);
  if (present_whole) {
    SDL_UpdateWindowSurface(window);
  } else if (!drawn.empty()) {
    std::vector<SDL_Rect> rects;
    rects.reserve(drawn.size());
    for (const Rect& r : drawn) rects.push_back({picture.x + r.x, picture.y + r.y, r.w, r.h});
    SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
  } else {
    return;  // nothing changed: nothing to show again
  }
  present_whole = false;
  ++presents;
}

// Only the rows that changed go to the texture.
void WindowHost::State::UploadTexture() {
  const std::vector<RowSpan>& rows = changes.Rows();
  int first = 0;
  while (first < kFrameHeight && rows[first].Empty()) ++first;
  int last = kFrameHeight;
  while (last > first && rows[last - 1].Empty()) --last;
  if (first == last) return;
  const SDL_Rect band{0, first, kFrameWidth, last - first};
  SDL_UpdateTexture(frame_texture, &band, changes.Pixels() + first * kFrameWidth,
                    kFrameWidth * static_cast<int>(sizeof(std::uint32_t)));
  prescaled_stale = true;
}

// Sharp bilinear on the graphics card: the frame first enlarged by whole numbers
// with nearest neighbour to just cover the picture, then reduced to the exact size
// with linear filtering, which softens only the one line where two pixels meet
// (SharpScaler does the same on the processor).
void WindowHost::State::DrawWithRenderer() {
  int output_w = 0;
  int output_h = 0;
  SDL_GetRendererOutputSize(renderer, &output_w, &output_h);
  const Rect target = Letterbox(output_w, output_h);

  SDL_Texture* source = frame_texture;
  if (render_targets) {
    const Size wanted = PrescaleSize({target.w, target.h}, max_texture);
    if (prescaled == nullptr || !(wanted == prescaled_size)) {
      if (prescaled != nullptr) SDL_DestroyTexture(prescaled);
      prescaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, wanted.w, wanted.h);
      prescaled_size = wanted;
      prescaled_stale = true;
      if (prescaled != nullptr) SDL_SetTextureScaleMode(prescaled, SDL_ScaleModeLinear);
    }
    if (prescaled != nullptr) {
      if (prescaled_stale && SDL_SetRenderTarget(renderer, prescaled) == 0) {
        SDL_RenderCopy(renderer, frame_texture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        prescaled_stale = false;
      }
      if (!prescaled_stale) source = prescaled;
    }
  }

  SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer);
  const SDL_Rect destination{target.x, target.y, target.w, target.h};
  SDL_RenderCopy(renderer, source, nullptr, &destination);
}

int WindowHost::State::WindowRefresh() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

// With the renderer only: a window's surface has no vsync to wait for.
void WindowHost::State::ChoosePacing(bool vsync_offered) {
  pacing = {};
  pacing.refresh_hz = WindowRefresh();
  const int refreshes = RefreshesPerFrame(pacing.refresh_hz);
  if (presentation == Presentation::kRenderer && vsync_offered && refreshes > 0) {
    std::array<double, kCalibrationPresents - 1> intervals{};
    Clock::time_point previous{};
    for (int i = 0; i < kCalibrationPresents; ++i) {
      DrawWithRenderer();
      SDL_RenderPresent(renderer);
      const Clock::time_point now = Clock::now();
      if (i > 0) intervals[i - 1] = seconds_between(previous, now);
      previous = now;
    }
    last_present = previous;
    std::array<double, kCalibrationPresents - 1> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    pacing.present_interval_ms = sorted[sorted.size() / 2] * 1000.0;
    if (PresentsWaitForVsync(intervals, pacing.refresh_hz)) {
      pacing.vsync = true;
      pacing.refreshes_per_frame = refreshes;
    }
  }
  if (!pacing.vsync) {
    UseClock();
  } else {
    watched_frames = 0;
  }
  present_whole = true;
  Present();
}

void WindowHost::State::UseClock() {
  pacing.vsync = false;
  pacing.refreshes_per_frame = 0;
  // A present that still waited for the display would fight the clock.
  if (renderer != nullptr) SDL_RenderSetVSync(renderer, 0);
  pacer.Restart();
}

// Each refresh of the frame's time shows it: the presents are the clock here.
void WindowHost::State::PresentWithVsync(std::uint32_t frame) {
  TakeFrame();
  if (changes.Any()) UploadTexture();
  for (int i = 0; i < pacing.refreshes_per_frame; ++i) {
    DrawWithRenderer();
    SDL_RenderPresent(renderer);
  }
  ++presents;
  present_whole = false;
  const Clock::time_point now = Clock::now();
  if (frame > 0) {
    frame_intervals[watched_frames % kWatchedFrames] = seconds_between(last_present, now);
    ++watched_frames;
    if (watched_frames >= kWatchedFrames) {
      double sum = 0;
      for (double interval : frame_intervals) sum += interval;
      const double expected = static_cast<double>(pacing.refreshes_per_frame) / pacing.refresh_hz;
      if (sum / kWatchedFrames < 0.5 * expected) UseClock();
    }
  }
  last_present = now;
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
  present_whole = true;
}

void WindowHost::State::KeyEvent(const SDL_KeyboardEvent& event) {
  const bool down = event.type == SDL_KEYDOWN;
  if (down && event.repeat == 0 && event.keysym.scancode == SDL_SCANCODE_F11 && window != nullptr && !closing) {
    ToggleFullscreen();
  }
  // SDL's scancodes are the HID usages.
  const auto usage = static_cast<std::uint16_t>(event.keysym.scancode);
  if (down) {
    keys.KeyDown(usage, event.repeat != 0);
  } else {
    keys.KeyUp(usage);
  }
}

void WindowHost::State::WindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      keys.PressEscape();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      present_whole = true;
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      if (window != nullptr && pacing.vsync) {
        pacing.refresh_hz = WindowRefresh();
        pacing.refreshes_per_frame = RefreshesPerFrame(pacing.refresh_hz);
        if (pacing.refreshes_per_frame == 0) UseClock();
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
  keys.PressEscape();
  if (loss == X11Loss::kConnection) std::fputs("zeltogram: the display's connection was lost; ending\n", stderr);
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
        keys.PressEscape();
        break;
      case SDL_WINDOWEVENT:
        WindowEvent(event.window);
        break;
      case SDL_SYSWMEVENT:
        X11Event(*event.syswm.msg);
        break;
      case SDL_RENDER_TARGETS_RESET:  // Direct3D lost the prescaled texture's contents
        prescaled_stale = true;
        present_whole = true;
        break;
      default:
        break;
    }
  }
  NoticeLoss();
  if (stop_signals.Requested()) keys.PressEscape();
}

WindowHost::WindowHost() : state_(std::make_unique<State>()) {
  // A display that goes away leaves a socket whose writes would end the process
  // by SIGPIPE before Xlib could report the loss.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &state_->previous_sigpipe);
  state_->sdl_started = start_sdl_video();
  if (!state_->sdl_started) {
    state_->start_error = SDL_GetError();
  } else if (VideoDriver() == "x11") {
    GuardX11Connection(kNoWindowExitCode);
  }
}

WindowHost::~WindowHost() {
  state_->CloseWindow();
  if (state_->sdl_started && !state_->abandoned) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  sigaction(SIGPIPE, &state_->previous_sigpipe, nullptr);
}

bool WindowHost::Started() const { return state_->sdl_started; }
const std::string& WindowHost::StartError() const { return state_->start_error; }
std::string WindowHost::VideoDriver() const {
  const char* driver = state_->sdl_started ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver != nullptr ? driver : "";
}
bool WindowHost::WindowOpen() const { return state_->window != nullptr; }
const Pacing& WindowHost::CurrentPacing() const { return state_->pacing; }
WindowHost::Presentation WindowHost::CurrentPresentation() const { return state_->presentation; }
int WindowHost::Presents() const { return state_->presents; }
bool WindowHost::Fullscreen() const { return state_->fullscreen; }

void WindowHost::VideoModeChanged(std::uint8_t mode) {
  State& s = *state_;
  if (mode == platform::kGraphicsMode) {
    if (s.window == nullptr) {
      if (!s.sdl_started) throw NoWindow("SDL's video did not start: " + s.start_error);
      if (s.abandoned) throw NoWindow("the window or the display's connection was lost");
      s.presents = 0;
      s.closing = false;
      s.OpenWindow();
    } else {
      // Mode 13h set again: its cleared screen shows until the next frame point.
      s.Present();
    }
  } else if (platform::IsTextMode(mode)) {
    s.CloseWindow();
  }
}

void WindowHost::FramePoint(std::uint32_t frame) {
  State& s = *state_;
  if (s.window != nullptr && s.pacing.vsync && !s.closing) {
    s.PresentWithVsync(frame);
  } else {
    // The loading before frame point 0 is not the scroll's time.
    if (frame == 0) {
      s.pacer.Restart();
    } else {
      s.pacer.Wait();
    }
    if (s.window != nullptr) s.Present();
  }
  if (s.sdl_started) {
    s.PumpEvents();
  } else if (s.stop_signals.Requested()) {
    s.keys.PressEscape();
  }
  s.keys.Deliver();
}

void WindowHost::ProgramEnded(int) { state_->CloseWindow(); }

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
  auto host = std::make_unique<WindowHost>();
  if (!host->Started()) {
    no_window = "SDL's video did not start" + (where.empty() ? "" : " on " + where) + " (" + host->StartError() + ")";
    return nullptr;
  }
  const std::string driver = host->VideoDriver();
  if (is_virtual_driver(driver)) {
    no_window = "SDL's video driver \"" + driver + "\" shows nothing";
    return nullptr;
  }
  if (SDL_GetNumVideoDisplays() <= 0) {
    no_window = "SDL's video driver \"" + driver + "\" found no screen";
    return nullptr;
  }
  return host;
}

int RunWindow(const ProgramRun& run, WindowHost& host) {
  try {
    return RunOnHost(host, run);
  } catch (const NoWindow& no_window) {
    std::fprintf(stderr, "zeltogram: %s\n", no_window.what());
    return kNoWindowExitCode;
  }
}

}  // namespace hosts::window
