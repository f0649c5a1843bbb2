// The page as the page host sees it: the calls into the page's own script
// (page.js) that draw, show the text screen, wait for the browser and hand over
// key events. The only place the host's C++ meets JavaScript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hosts::web {

// The page's address options (?unpaced=1&heap=BYTES&frames=N&pace=smooth|exact),
// read once at start; ?scale and ?look are the page's own (page.js).
struct PageOptions {
  bool unpaced = false;        // no pacing: the loop runs flat out, yielding 10 times a second
  std::uint32_t heap_size = 0;  // 0: the machine's default
  std::uint32_t frames = 0;     // Esc goes down after this many frames; 0: never
  bool exact_pace = false;      // ?pace=exact: the VGA's clock on any display, not one frame a refresh
};
PageOptions ReadPageOptions();

// Copies 320 x 200 RGBA pixels (64000 words, owned by the caller, at the same
// address on every call) to the picture canvas.
void DrawFrame(const std::uint32_t* rgba);

// The video mode the BIOS has set: the picture canvas for mode 13h (graphics),
// the text screen alone for a text mode.
void ShowVideoMode(std::uint8_t mode, bool graphics);

// Replaces the text screen's 25 rows; rows holds them joined by newlines. The text
// screen lies over the picture, transparent while mode 13h is shown.
void ShowTextScreen(std::string_view rows);

// Hands the page the text screen as the VGA draws it, 720 x 400 dots (1 lit, 0
// dark), which it spreads over its box (PageTextPicture) whenever the text mode
// shows or the box changes size.
void ShowTextDots(std::vector<std::uint8_t> dots);

// Yields to the browser until its next animation frame begins and returns the
// frame's timestamp (ms). Keys pressed meanwhile are queued by the page.
double WaitForRefresh();

// The page's clock (performance.now, ms).
double Now();

// The oldest queued key event, or kNoKeyEvent. An event is the key's HID usage
// (bits 0 to 7), down (bit 8) or up, and whether it is the browser's auto-repeat
// (bit 9). Called by the host at every frame point until it answers kNoKeyEvent.
inline constexpr int kNoKeyEvent = -1;
inline constexpr int kKeyDownBit = 0x100;
inline constexpr int kKeyRepeatBit = 0x200;
int NextKeyEvent();

// What the page reports about the run, read by the browser test and shown to no
// one: the frame count, the pacing chosen and, when unpaced, the loop's own rate.
struct PageStatus {
  std::uint32_t frames = 0;
  double refresh_hz = 0;
  int refreshes_per_frame = 0;
  double loop_fps = 0;
};
void PublishStatus(const PageStatus& status);

// The program has ended with this exit code: the page stops listening for keys.
void PublishEnd(int exit_code);

// Offers size bytes at data (the caller's) as a file to download under name.
void OfferDownload(std::string_view name, const std::uint8_t* data, std::size_t size);

// Console output, to the browser's console as well as the text screen.
void LogConsole(std::string_view text);

}  // namespace hosts::web
