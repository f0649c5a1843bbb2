// The screenshot key of the hosts people watch: F12, which the intro does not
// count (F11 is full screen). It keeps the frame on screen as two PNG files, the
// raw frame and the frame with each pixel a 5 x 6 block (frame_shot), and never
// reaches the program: the intro's frames and keys go on as they would have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/shared/key_path.h"
#include "hosts/shared/text_screen_picture.h"

namespace hosts {

// F12's HID usage (SDL's scancode), and its make code in scan code set 1.
inline constexpr std::uint16_t kScreenshotUsage = 0x45;
inline constexpr std::uint8_t kScreenshotMake = 0x58;

// Where kept frames go: the XDG pictures folder (XDG_PICTURES_DIR from the
// environment, else from user-dirs.dirs in XDG_CONFIG_HOME or ~/.config) when it
// is a folder, else the current folder (""). get_env stands for std::getenv.
std::string PicturesFolder(const char* (*get_env)(const char* name));

// The two files of a kept frame, named after its frame point.
struct KeptFrame {
  bool kept = false;
  std::string raw;     // 320 x 200: zeltogram-frame-F.png
  std::string blocks;  // 1600 x 1200: zeltogram-frame-F-1600x1200.png
  std::string error;   // why nothing was kept
};

// Writes the frame at frame point frame (64000 indices and their colours) into folder
// ("" for the current one). Both files are written whole to hidden files beside
// their names, then given the names, so a name holds a whole picture or nothing.
// Neither name is ever overwritten: each is taken only when it does not exist,
// with -2, -3, ... after F when either is taken. A failure leaves neither file.
// SIGINT, SIGTERM and SIGHUP are held back in this thread meanwhile: a stop that
// arrives during the write takes effect once the pair is whole and named.
KeptFrame KeepFrame(const std::string& folder, std::uint32_t frame, const std::uint8_t* pixels,
                    const Rgb8Palette& colours);

// The text screen kept in its own pictures, named and written as KeepFrame's: the
// raw file its 720 x 400 dots (light grey on black, each dot marked 20:27 so that
// a viewer that honours it shows 4:3), the other those dots spread over 1600 x 1200
// (SpreadTextDots), both in greys.
KeptFrame KeepTextScreen(const std::string& folder, std::uint32_t frame, const TextScreen& screen);

// The text console's screen as it stands, kept in PicturesFolder(std::getenv).
KeptFrame KeepScreenText(std::uint32_t frame);

// The one line for standard error that names the files, or says why there are none.
std::string KeptFrameLine(std::uint32_t frame, const KeptFrame& kept);

// Keeps the screen as it stands at frame point frame (the frame buffer and the
// DAC) in PicturesFolder(std::getenv).
KeptFrame KeepScreenFrame(std::uint32_t frame);

// The same, returning the line naming the files.
std::string KeepScreen(std::uint32_t frame);

// A few words for a notice beside the picture (a window's title): the raw file's
// name without its folder, or that nothing was kept.
std::string KeptFrameNotice(std::uint32_t frame, const KeptFrame& kept);

// Shift+F12 keeps the last ten seconds: the intro is deterministic, so the headless
// host, run again to the frame on screen with the same keys at the same frame
// points, draws those frames exactly; zeltogram-capture makes the video in the
// background while the intro goes on.
inline constexpr std::uint32_t kClipFrames = 700;  // 9.99 s at the VGA's rate

// The arguments that make the clip of the frames up to frame point frame (the
// last kClipFrames of them, or as many as there are) into file, replaying the
// data folder dir and every key delivered so far.
std::vector<std::string> ClipArguments(const std::string& dir, std::uint32_t frame, const std::string& file,
                                       const std::vector<KeyPath::Delivery>& keys);

// Starts zeltogram-capture (beside this executable) at a lower priority, its
// input and output /dev/null, to write the clip up to frame point frame as
// zeltogram-clip-F.mp4 (1600 x 1200) in PicturesFolder(std::getenv), with -2, -3,
// ... after F when that is taken. Returns the one line naming the file and the
// command that makes it again, or saying why it was not started.
std::string KeepLastSeconds(std::uint32_t frame, const std::vector<KeyPath::Delivery>& keys);

// Collects the clip makers that have ended: one line for each that failed (a
// missing video module, a full disk), else "". Called by the hosts now and then.
std::string FinishedClips();

// Takes F12's make and break (58h, D8h, never part of an E0 or E1 sequence) out of
// set 1 bytes, for hosts whose keys arrive as set 1 bytes (the terminal's); frame
// when F12 went down among these bytes (a make while it is down is a repeat, and
// not counted). It follows Shift (either): F12 pressed while Shift is down sets
// clip instead. A Shift that went down among the same bytes as that F12 belongs to
// the chord, as a terminal sends Shift+F12 in one go: its make and its release are
// taken out too. Other Shift bytes stay. The state is the caller's, kept between
// calls.
struct ScreenshotKeyState {
  bool held = false;   // F12 is down
  bool shift = false;  // Shift is down
  bool drop_shift_break = false;
};
struct ScreenshotPresses {
  bool frame = false;
  bool clip = false;
};
ScreenshotPresses TakeScreenshotKeys(std::vector<std::uint8_t>& set1, ScreenshotKeyState& state);

}  // namespace hosts
