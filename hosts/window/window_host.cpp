#include "hosts/window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/shared/frame_pacer.h"
#include "hosts/shared/host_run.h"
#include "hosts/shared/key_path.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"
#include "hosts/window/picture_geometry.h"
#include "hosts/shared/stop_signals.h"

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

bool start_sdl_video() {
  // The window host installs its own SIGINT and SIGTERM handlers (StopSignals);
  // SDL's would only turn the signals into SDL_QUIT behind our back.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool is_virtual_driver(const char* name) {
  for (std::string_view driver : kVirtualDrivers) {
    if (driver == name) return true;
  }
  return false;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

struct WindowHost::State {
  StopSignals stop_signals;
  bool sdl_started = false;
  std::string start_error;

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame_texture = nullptr;
  // The frame at whole multiples of its size (nearest neighbour), read with linear
  // filtering when drawn to the window; null when the renderer has no render targets.
  SDL_Texture* prescaled = nullptr;
  Size prescaled_size{};
  bool prescaled_stale = true;
  bool render_targets = false;
  Size max_texture{};

  DacColours colours;
  std::vector<std::uint32_t> rgba = std::vector<std::uint32_t>(kFrameWidth * kFrameHeight);

  FramePacer pacer;
  Pacing pacing;
  Clock::time_point last_present{};
  std::array<double, kWatchedFrames> frame_intervals{};
  int watched_frames = 0;

  KeyPath keys;

  void OpenWindow();
  void CloseWindow();
  void UploadFrame();
  void Draw();
  void ChoosePacing(bool vsync_offered);
  void UseClock();
  void PresentWithVsync(std::uint32_t frame);
  void PumpEvents();
  void KeyEvent(const SDL_KeyboardEvent& event);
  void ToggleFullscreen();
  int WindowRefresh() const;
};

void WindowHost::State::OpenWindow() {
  Size size = kFallbackWindowSize;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) size = DefaultWindowSize(usable.w, usable.h);
  window = SDL_CreateWindow("zeltogram", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    std::fprintf(stderr, "zeltogram: cannot open a window: %s\n", SDL_GetError());
    return;
  }
  SDL_SetWindowMinimumSize(window, kMinimumWindowWidth, kMinimumWindowHeight);
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer != nullptr) {
    frame_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                      kFrameWidth, kFrameHeight);
  }
  if (frame_texture == nullptr) {
    std::fprintf(stderr, "zeltogram: cannot draw in the window: %s\n", SDL_GetError());
    CloseWindow();
    return;
  }
  SDL_SetTextureScaleMode(frame_texture, SDL_ScaleModeNearest);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  render_targets = SDL_RenderTargetSupported(renderer) == SDL_TRUE;
  max_texture = {info.max_texture_width, info.max_texture_height};
  // The keys belong to the emulated keyboard; no input method in between.
  SDL_StopTextInput();

  colours.Invalidate();
  UploadFrame();
  PumpEvents();  // lets the window be mapped and shown before the first present
  ChoosePacing((info.flags & SDL_RENDERER_PRESENTVSYNC) != 0);
}

void WindowHost::State::CloseWindow() {
  if (prescaled != nullptr) SDL_DestroyTexture(prescaled);
  if (frame_texture != nullptr) SDL_DestroyTexture(frame_texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  const bool was_open = window != nullptr;
  prescaled = nullptr;
  frame_texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  prescaled_size = {};
  pacing = {};
  if (was_open) SDL_PumpEvents();  // the window disappears now, not at the next event poll
}

void WindowHost::State::UploadFrame() {
  colours.Refresh();
  ConvertFrame(platform::FrameBuffer(), colours.Rgba(), rgba.data());
  SDL_UpdateTexture(frame_texture, nullptr, rgba.data(), kFrameWidth * static_cast<int>(sizeof(std::uint32_t)));
  prescaled_stale = true;
}

// Sharp bilinear. Nearest neighbour straight to the window gives uneven pixels at
// any size that is not a whole multiple in both directions, and the 4:3 shape
// never is one in both at once (200 rows to 720 is 3.6 each); plain linear
// filtering blurs every pixel edge. So the frame is first enlarged by whole numbers
// with nearest neighbour to just cover the picture, then reduced to the exact size
// with linear filtering, which softens only the one line where two pixels meet.
void WindowHost::State::Draw() {
  int output_w = 0;
  int output_h = 0;
  SDL_GetRendererOutputSize(renderer, &output_w, &output_h);
  const Rect picture = Letterbox(output_w, output_h);

  SDL_Texture* source = frame_texture;
  if (render_targets) {
    const Size wanted = PrescaleSize({picture.w, picture.h}, max_texture);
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
  const SDL_Rect destination{picture.x, picture.y, picture.w, picture.h};
  SDL_RenderCopy(renderer, source, nullptr, &destination);
}

int WindowHost::State::WindowRefresh() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

void WindowHost::State::ChoosePacing(bool vsync_offered) {
  pacing = {};
  pacing.refresh_hz = WindowRefresh();
  const int refreshes = RefreshesPerFrame(pacing.refresh_hz);
  if (vsync_offered && refreshes > 0) {
    std::array<double, kCalibrationPresents - 1> intervals{};
    Clock::time_point previous{};
    for (int i = 0; i < kCalibrationPresents; ++i) {
      Draw();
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
  Draw();
  SDL_RenderPresent(renderer);
}

void WindowHost::State::UseClock() {
  pacing.vsync = false;
  pacing.refreshes_per_frame = 0;
  // A present that still waited for the display would fight the clock.
  SDL_RenderSetVSync(renderer, 0);
  pacer.Restart();
}

void WindowHost::State::PresentWithVsync(std::uint32_t frame) {
  for (int i = 0; i < pacing.refreshes_per_frame; ++i) {
    Draw();
    SDL_RenderPresent(renderer);
  }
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

void WindowHost::State::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void WindowHost::State::KeyEvent(const SDL_KeyboardEvent& event) {
  const bool down = event.type == SDL_KEYDOWN;
  if (down && event.repeat == 0 && event.keysym.scancode == SDL_SCANCODE_F11 && window != nullptr) {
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
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          keys.PressEscape();
        } else if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED && window != nullptr && pacing.vsync) {
          pacing.refresh_hz = WindowRefresh();
          pacing.refreshes_per_frame = RefreshesPerFrame(pacing.refresh_hz);
          if (pacing.refreshes_per_frame == 0) UseClock();
        }
        break;
      case SDL_RENDER_TARGETS_RESET:  // Direct3D lost the prescaled texture's contents
        prescaled_stale = true;
        break;
      default:
        break;
    }
  }
  if (stop_signals.Requested()) keys.PressEscape();
}

WindowHost::WindowHost() : state_(std::make_unique<State>()) {
  state_->sdl_started = start_sdl_video();
  if (!state_->sdl_started) state_->start_error = SDL_GetError();
}

WindowHost::~WindowHost() {
  state_->CloseWindow();
  if (state_->sdl_started) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
}

bool WindowHost::Started() const { return state_->sdl_started; }
const std::string& WindowHost::StartError() const { return state_->start_error; }
bool WindowHost::WindowOpen() const { return state_->window != nullptr; }
const Pacing& WindowHost::CurrentPacing() const { return state_->pacing; }

void WindowHost::VideoModeChanged(std::uint8_t mode) {
  State& s = *state_;
  if (mode == platform::kGraphicsMode) {
    if (s.window == nullptr) {
      if (s.sdl_started) s.OpenWindow();
    } else {
      // Mode 13h set again: its cleared screen shows until the next frame point.
      s.UploadFrame();
      s.Draw();
      SDL_RenderPresent(s.renderer);
    }
  } else if (platform::IsTextMode(mode)) {
    s.CloseWindow();
  }
}

void WindowHost::FramePoint(std::uint32_t frame) {
  State& s = *state_;
  if (s.window == nullptr) {
    // No picture (the window could not open): still paced, still listening for
    // the signals.
    if (frame == 0) {
      s.pacer.Restart();
    } else {
      s.pacer.Wait();
    }
    if (s.sdl_started) {
      s.PumpEvents();
    } else if (s.stop_signals.Requested()) {
      s.keys.PressEscape();
    }
    s.keys.Deliver();
    return;
  }
  s.UploadFrame();
  if (s.pacing.vsync) {
    s.PresentWithVsync(frame);
  } else {
    // The loading before frame point 0 is not the scroll's time.
    if (frame == 0) {
      s.pacer.Restart();
    } else {
      s.pacer.Wait();
    }
    s.Draw();
    SDL_RenderPresent(s.renderer);
  }
  s.PumpEvents();
  s.keys.Deliver();
}

void WindowHost::ProgramEnded(int) { state_->CloseWindow(); }

bool DisplayAvailable() {
  // Without a display named in the environment (and no video driver forced),
  // SDL would only probe and complain; there is nothing to open a window on.
  const bool named = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
                     std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!named) return false;
  if (!start_sdl_video()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool real = driver != nullptr && !is_virtual_driver(driver) && SDL_GetNumVideoDisplays() > 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  return real;
}

int RunWindow(int (*program)(), const std::string& dos_directory) {
  WindowHost host;
  if (!host.Started()) {
    std::fprintf(stderr, "zeltogram: cannot start the window host: %s\n", host.StartError().c_str());
    return 1;
  }
  return RunOnHost(host, program, {}, dos_directory);
}

}  // namespace hosts::window
