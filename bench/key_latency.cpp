// zeltogram-key-latency DISPLAY: the time from a key to the text screen in the
// window of a zeltogram that plays on DISPLAY. Finds the window, lets the intro play
// for a second, sends a key through the X server's test extension and reads a strip
// of the window's pixels every quarter millisecond or so until the picture there has gone black (the
// text screen is black below its first rows). Prints the milliseconds, how often
// the strip was read, and the time between the start of the last read that did
// not see the text screen and the end of the one that did (the measurement's
// resolution: the text screen came within it). Used by bench/key_latency.sh.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

Window find_named(Display* x, Window under, const char* name) {
  char* found = nullptr;
  if (XFetchName(x, under, &found) != 0 && found != nullptr) {
    const bool same = std::strcmp(found, name) == 0;
    XFree(found);
    if (same) return under;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, under, &root, &parent, &children, &count) == 0) return 0;
  Window result = 0;
  for (unsigned int i = 0; i < count && result == 0; ++i) result = find_named(x, children[i], name);
  if (children != nullptr) XFree(children);
  return result;
}

// Whether every pixel of the strip is black; false when it cannot be read.
bool strip_black(Display* x, Window w, int left, int top, int width, int height) {
  XImage* image = XGetImage(x, w, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (image == nullptr) return false;
  bool black = true;
  for (int y = 0; y < height && black; ++y) {
    for (int px = 0; px < width && black; ++px) black = (XGetPixel(image, px, y) & 0xFFFFFF) == 0;
  }
  XDestroyImage(image);
  return black;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zeltogram-key-latency DISPLAY\n");
    return 2;
  }
  Display* x = XOpenDisplay(argv[1]);
  if (x == nullptr) {
    std::fprintf(stderr, "key_latency: cannot open display %s\n", argv[1]);
    return 1;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window w = 0;
  XWindowAttributes attributes{};
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < give_up) {
    w = find_named(x, DefaultRootWindow(x), "zeltogram");
    if (w != 0 && XGetWindowAttributes(x, w, &attributes) != 0 && attributes.map_state == IsViewable) break;
    w = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (w == 0) {
    std::fprintf(stderr, "key_latency: no zeltogram window on %s\n", argv[1]);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the scroll under way
  XSetInputFocus(x, w, RevertToParent, CurrentTime);
  XSync(x, False);
  // A strip across the picture's lower part: the picture is lit there, the text
  // screen is not.
  const int width = attributes.width / 2;
  const int left = attributes.width / 4;
  const int top = attributes.height * 3 / 4;
  constexpr int kRows = 2;
  constexpr std::chrono::microseconds kReadPause{200};
  if (strip_black(x, w, left, top, width, kRows)) {
    std::fprintf(stderr, "key_latency: the strip is black before the key\n");
    return 1;
  }
  const KeyCode space = XKeysymToKeycode(x, XK_space);
  // Timed from before the key is sent: the window may take it and show the text
  // screen before the server's answer to the sync comes back here, on a busy
  // machine well before.
  const Clock::time_point sent = Clock::now();
  XTestFakeKeyEvent(x, space, True, 0);
  XSync(x, False);
  long reads = 0;
  bool black = false;
  Clock::time_point seen{};
  // The text screen came between the start of the last read that did not see it
  // (or the key) and the end of the one that did: the measurement's resolution.
  Clock::time_point last_unseen = sent;
  Clock::time_point read_start = sent;
  while (!black && Clock::now() - sent < std::chrono::seconds(5)) {
    last_unseen = read_start;
    read_start = Clock::now();
    black = strip_black(x, w, left, top, width, kRows);
    seen = Clock::now();
    ++reads;
    // Reads back to back would keep the server from the window's own requests.
    if (!black) std::this_thread::sleep_for(kReadPause);
  }
  XTestFakeKeyEvent(x, space, False, 0);
  XSync(x, False);
  if (!black) {
    std::fprintf(stderr, "key_latency: no text screen within 5 s of the key\n");
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(seen - sent).count();
  const double window = std::chrono::duration<double, std::milli>(seen - last_unseen).count();
  std::printf("%.2f ms %.3f ms/read %.3f ms/window %dx%d\n", ms, ms / static_cast<double>(reads), window,
              attributes.width, attributes.height);
  // The text screen waits for a key; this one ends it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeKeyEvent(x, space, True, 0);
  XTestFakeKeyEvent(x, space, False, 0);
  XSync(x, False);
  XCloseDisplay(x);
  return 0;
}
