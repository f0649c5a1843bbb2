#include "hosts/web/page_bindings.h"

#include <cstddef>
#include <utility>
#include <vector>

#include <emscripten/emscripten.h>

#include "hosts/shared/beam_profile.h"
#include "hosts/shared/text_screen_picture.h"
#include "hosts/shared/whole_scale.h"
#include "platform/vga_frame.h"

// The JavaScript halves; zgPage is the page's own object (page.js, run before the
// module starts). Strings cross as a pointer and a byte count.
EM_JS(int, zg_page_option, (const char* name), { return zgPage.option(UTF8ToString(name)); });
EM_JS(int, zg_page_choice, (const char* name, const char* values),
      { return zgPage.choice(UTF8ToString(name), UTF8ToString(values).split(',')); });
EM_JS(void, zg_draw_frame, (const std::uint32_t* rgba), { zgPage.drawFrame(HEAPU8, rgba); });
EM_JS(void, zg_show_video_mode, (int mode, int graphics), { zgPage.showVideoMode(mode, graphics !== 0); });
EM_JS(void, zg_show_text_screen, (const char* rows, std::size_t size),
      { zgPage.showTextScreen(UTF8ToString(rows, size)); });
EM_JS(void, zg_text_screen_changed, (), { zgPage.textScreenChanged(); });
EM_JS(void, zg_draw_text_picture, (const std::uint8_t* grey, int width, int height),
      { zgPage.drawTextPicture(HEAPU8, grey, width, height); });
#if ZG_WEB_YIELDS
EM_ASYNC_JS(double, zg_wait_for_refresh, (), { return await new Promise(requestAnimationFrame); });
#else
// The page built without Asyncify, only to measure what it costs: nothing can wait.
EM_JS(double, zg_wait_for_refresh, (), { return performance.now(); });
#endif
EM_JS(double, zg_now, (), { return performance.now(); });
EM_JS(int, zg_next_key_event, (), { return zgPage.nextKeyEvent(); });
EM_JS(void, zg_publish_status, (std::uint32_t frames, double refresh_hz, int refreshes_per_frame, double loop_fps), {
  zgPage.publishStatus(frames >>> 0, refresh_hz, refreshes_per_frame, loop_fps);
});
EM_JS(void, zg_publish_end, (int exit_code), { zgPage.publishEnd(exit_code); });
EM_JS(void, zg_offer_download, (const char* name, std::size_t name_size, const std::uint8_t* data, std::size_t size), {
  zgPage.offerDownload(UTF8ToString(name, name_size), HEAPU8.slice(data, data + size));
});
EM_JS(void, zg_log_console, (const char* text, std::size_t size), { zgPage.logConsole(UTF8ToString(text, size)); });

namespace hosts::web {

PageOptions ReadPageOptions() {
  PageOptions options;
  options.unpaced = zg_page_option("unpaced") > 0;
  options.heap_size = static_cast<std::uint32_t>(zg_page_option("heap"));
  options.frames = static_cast<std::uint32_t>(zg_page_option("frames"));
  options.exact_pace = zg_page_choice("pace", "smooth,exact") == 1;
#if !ZG_WEB_YIELDS
  // A page that never yields must end by itself, and paces nothing.
  constexpr std::uint32_t kMeasuredFrames = 5000;
  options.unpaced = true;
  if (options.frames == 0) options.frames = kMeasuredFrames;
#endif
  return options;
}

void DrawFrame(const std::uint32_t* rgba) { zg_draw_frame(rgba); }

void ShowVideoMode(std::uint8_t mode, bool graphics) { zg_show_video_mode(mode, graphics ? 1 : 0); }

void ShowTextScreen(std::string_view rows) { zg_show_text_screen(rows.data(), rows.size()); }

namespace {
std::vector<std::uint8_t>& text_dots() {
  static std::vector<std::uint8_t> dots;
  return dots;
}
}  // namespace

void ShowTextDots(std::vector<std::uint8_t> dots) {
  text_dots() = std::move(dots);
  zg_text_screen_changed();
}

double WaitForRefresh() { return zg_wait_for_refresh(); }

double Now() { return zg_now(); }

int NextKeyEvent() { return zg_next_key_event(); }

void PublishStatus(const PageStatus& status) {
  zg_publish_status(status.frames, status.refresh_hz, status.refreshes_per_frame, status.loop_fps);
}

void PublishEnd(int exit_code) { zg_publish_end(exit_code); }

void OfferDownload(std::string_view name, const std::uint8_t* data, std::size_t size) {
  zg_offer_download(name.data(), name.size(), data, size);
}

void LogConsole(std::string_view text) { zg_log_console(text.data(), text.size()); }

}  // namespace hosts::web

// The module's rules, asked by the page's script when it lays out the picture: the
// whole-pixel block for a room of width x height device pixels (across in bits 8
// and up, down in bits 0 to 7), and the beam's level of a row of a picture height
// device pixels high (-1 where the beam does not show or for a row outside it).
extern "C" {

EMSCRIPTEN_KEEPALIVE int PageWholeScale(int width, int height) {
  const hosts::WholeScale scale = hosts::ChooseWholeScale(width, height);
  return scale.across << 8 | scale.down;
}

// The text screen spread over width x height device pixels, drawn by the page
// (drawTextPicture); nothing before the program has shown it.
EMSCRIPTEN_KEEPALIVE void PageTextPicture(int width, int height) {
  const std::vector<std::uint8_t>& dots = hosts::web::text_dots();
  if (dots.empty() || width <= 0 || height <= 0) return;
  const std::vector<std::uint8_t> grey = hosts::SpreadTextDots(dots, width, height);
  zg_draw_text_picture(grey.data(), width, height);
}

EMSCRIPTEN_KEEPALIVE int PageBeamLevel(int height, int row) {
  static std::vector<hosts::BeamRow> rows;
  static int rows_for = -1;
  if (height != rows_for) {
    rows = hosts::BeamRows(height, platform::kFrameHeight);
    rows_for = height;
  }
  if (row < 0 || row >= static_cast<int>(rows.size())) return -1;
  return rows[static_cast<std::size_t>(row)].level;
}

}  // extern "C"
