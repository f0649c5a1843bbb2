/*
 * Picks by elimination: each Make that gives null leads on to the next choice, and the environment
 * only changes which one is tried first.
 */
#include "hosts/window/window_presenter.h"

#include <cstdlib>
#include <string_view>

#include "hosts/window/renderer_presenter.h"
#include "hosts/window/surface_presenter.h"
#include "hosts/window/x11_display.h"

namespace hosts::window {
namespace {

// What ZELTOGRAM_PRESENT asks for: "surface", "renderer", or nothing (chosen by
// what the renderer is).
Presentation asked_presentation() {
  const char* asked = std::getenv("ZELTOGRAM_PRESENT");
  if (asked == nullptr) return Presentation::kNone;
  const std::string_view value(asked);
  if (value == "surface") return Presentation::kSurface;
  if (value == "renderer") return Presentation::kRenderer;
  // An unknown or empty value counts as not asked, so the choice stays automatic.
  return Presentation::kNone;
}

}  // namespace

std::unique_ptr<WindowPresenter> ChoosePresenter(SDL_Window* window, Scale scale) {
  const Presentation asked = asked_presentation();
  std::unique_ptr<WindowPresenter> chosen;
  if (asked == Presentation::kRenderer) {
    chosen = RendererPresenter::Make(window, scale, false);
  } else if (asked == Presentation::kNone && MayRenderOnGpu(window)) {
    chosen = RendererPresenter::Make(window, scale, true);
  }
  if (chosen == nullptr) chosen = SurfacePresenter::Make(window, scale);
  // Reached after =surface too: when the surface cannot be had, the renderer is used despite the
  // request.
  if (chosen == nullptr) chosen = RendererPresenter::Make(window, scale, false);
  return chosen;
}

}  // namespace hosts::window
