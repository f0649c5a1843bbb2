// The window's refresh rate from a real X mode: Xorg's dummy driver with a
// 59.94 Hz modeline, whose dot clock RandR reports (Xvfb's modes have none).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "hosts/window/display_start.h"
#include "hosts/window/window_host.h"
#include "hosts/window/window_test_seam.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/video_bios.h"
#include "x_server.h"

namespace hosts::window {
namespace {

// 1280 x 720 at 74.176 MHz over 1650 x 750 dots: 148352 refreshes in 2475 s,
// 59.940 Hz, which SDL reports as 60.
TEST(X11ModeRate, TheExactPaceFollowsTheModesOwnFraction) {
  testing_support::DummyXorg server("1280x720_59.94", "74.176 1280 1390 1430 1650 720 725 730 750 +hsync +vsync");
  if (!server.Running()) GTEST_SKIP() << server.Why();
  ::setenv("DISPLAY", server.Display().c_str(), 1);
  ::unsetenv("SDL_VIDEODRIVER");
  ::unsetenv("WAYLAND_DISPLAY");
  // The rate is the mode's whichever way the window is drawn: the processor's,
  // without OpenGL's libraries.
  ::setenv("ZELTOGRAM_PRESENT", "surface", 1);
  std::string no_window;
  std::unique_ptr<WindowHost> host = StartOnDisplay(no_window);
  ASSERT_NE(host, nullptr) << no_window;
  host->SetOptions({Scale::kSharp, Pace::kExact, false, {}});
  platform::SetHost(host.get());
  platform::PowerOn();
  platform::SetVideoMode(platform::kGraphicsMode);
  ASSERT_TRUE(WindowHostSeam::WindowOpen(*host));
  const Pacing& pacing = WindowHostSeam::CurrentPacing(*host);
  EXPECT_EQ(pacing.refresh_hz, 60);
  EXPECT_EQ(pacing.rate.refreshes, 148352u);
  EXPECT_EQ(pacing.rate.seconds, 2475u);
  platform::SetHost(nullptr);
  host.reset();
}

}  // namespace
}  // namespace hosts::window
