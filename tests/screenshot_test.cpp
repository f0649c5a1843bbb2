// The screenshot key's files: the shot encoder's two pictures as an independent
// reader sees them, where they go, names that never overwrite, and F12 taken out
// of the terminal's set 1 bytes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture_runner.h"
#include "hosts/shared/frame_convert.h"
#include "hosts/shared/frame_shot.h"
#include "hosts/shared/screenshot.h"
#include "hosts/shared/stop_signals.h"
#include "platform/vga_dac.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunPilHelper;
using testing_support::TempDir;

// One palette index per pixel, row by row, with the colour registers as 6-bit levels; both start
// as zeros.
struct Frame {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(hosts::kFrameWidth * hosts::kFrameHeight);
  platform::DacTable dac{};
};

// Every index somewhere, in a pattern that differs along both axes, and 6-bit
// levels that differ in every register and component.
Frame pattern_frame() {
  Frame f;
  for (int y = 0; y < hosts::kFrameHeight; ++y) {
    // The step of 7 is odd, so 256 neighbouring pixels in a row take 256 different indices, and a
    // row of 320 holds them all. One step right adds 7 and one step down adds 13, so swapped axes
    // would show.
    for (int x = 0; x < hosts::kFrameWidth; ++x) f.pixels[y * hosts::kFrameWidth + x] = (x * 7 + y * 13) & 0xFF;
  }
  // The mask keeps levels within 0 to 63: entries 0 to 3 become 0, 5, 10 and 16. The i / 3 term
  // shifts the sequence from one register to the next.
  for (std::size_t i = 0; i < f.dac.size(); ++i) f.dac[i] = static_cast<std::uint8_t>((i * 5 + i / 3) & 0x3F);
  return f;
}

// Returns the whole PNG as a string. A failed encoding is reported as a test failure but does not
// stop the test, so the result may then be incomplete.
std::string encode(hosts::ShotKind kind, const Frame& f) {
  std::string bytes;
  std::string error;
  // The encoder may hand over its output in several pieces, so the sink appends in the order they
  // arrive.
  const auto sink = [&](const std::uint8_t* data, std::size_t size) {
    bytes.append(reinterpret_cast<const char*>(data), size);
  };
  hosts::Rgb8Palette colours;
  hosts::ExpandDac(f.dac, colours);
  EXPECT_TRUE(hosts::EncodeShot(kind, f.pixels.data(), colours, sink, error)) << error;
  return bytes;
}

struct Decoded {
  std::string format_line;
  std::string palette;
  std::string pixels;
};

// Passes the picture through the helper, whose output is one text line, 768 palette bytes and then
// the pixels. The file in.png stays in dir, where the aspect checks read it again afterwards.
Decoded decode(const TempDir& dir, const std::string& png) {
  const fs::path in = dir.path() / "in.png";
  const fs::path out = dir.path() / "decoded";
  // The unnamed stream closes at the end of this statement, so the bytes are on file before the
  // helper opens it.
  std::ofstream(in, std::ios::binary) << png;
  EXPECT_EQ(RunPilHelper("decode", {in.string(), out.string()}), 0);
  const std::string all = ReadFile(out);
  // Only the first newline is a separator. Palette and pixel bytes may have the same value, so
  // they are cut by position: 256 colours of 3 bytes make 768.
  const std::size_t eol = all.find('\n');
  Decoded d{all.substr(0, eol), all.substr(eol + 1, 768), all.substr(eol + 1 + 768)};
  return d;
}

// The palette the PNG should hold, worked out level by level with ExpandDacLevel instead of being
// taken from the ExpandDac result given to the encoder.
std::string expanded(const platform::DacTable& dac) {
  std::string levels;
  for (std::uint8_t v : dac) levels += static_cast<char>(platform::ExpandDacLevel(v));
  return levels;
}

TEST(ShotEncoder, TheRawFrameIsIndexedWithItsPaletteAndTallPixels) {
  TempDir dir;
  const Frame f = pattern_frame();
  const Decoded raw = decode(dir, encode(hosts::ShotKind::kRaw, f));
  EXPECT_EQ(raw.format_line, "PNG P 320 200 768");
  EXPECT_EQ(raw.palette, expanded(f.dac));
  EXPECT_EQ(raw.pixels, std::string(f.pixels.begin(), f.pixels.end()));
  // Pixel density of 6 across to 5 down: 320 / 6 to 200 / 5 is 4 to 3, the shape of the screen.
  EXPECT_EQ(RunPilHelper("aspect", {(dir.path() / "in.png").string(), "6", "5"}), 0);
}

TEST(ShotEncoder, TheLargeFrameHasEachPixelAsAFiveBySixBlock) {
  TempDir dir;
  const Frame f = pattern_frame();
  const Decoded blocks = decode(dir, encode(hosts::ShotKind::kBlocks, f));
  EXPECT_EQ(blocks.format_line, "PNG P 1600 1200 768");
  EXPECT_EQ(blocks.palette, expanded(f.dac));
  // Must stop the test on a wrong size, since the loops below index the string up to its last
  // expected pixel.
  ASSERT_EQ(blocks.pixels.size(), 1600u * 1200u);
  int wrong = 0;
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      // Maps a large pixel back to its source: column 7, row 13 comes from column 1, row 2.
      // Mismatches are counted so that a broken encoder gives one failure, not up to 1,920,000.
      wrong += static_cast<std::uint8_t>(blocks.pixels[y * 1600 + x]) != f.pixels[(y / 6) * 320 + x / 5];
    }
  }
  EXPECT_EQ(wrong, 0);
  // The blocks already carry the tall shape, 1600 to 1200 being 4 to 3, so these pixels are
  // square.
  EXPECT_EQ(RunPilHelper("aspect", {(dir.path() / "in.png").string(), "1", "1"}), 0);
}

// The environment as PicturesFolder reads it.
std::map<std::string, std::string> g_env;
// Returns null for a name that is not set, as getenv does. The pointer leads into g_env and holds
// only until that map changes.
const char* fake_env(const char* name) {
  const auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(PicturesFolder, TheXdgPicturesFolderWhereThereIsOneElseTheCurrentFolder) {
  TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const std::string pictures = home + "/Bilder";
  const std::string elsewhere = (dir.path() / "shots").string();
  fs::create_directories(pictures);
  fs::create_directories(elsewhere);
  fs::create_directories(home + "/.config");
  fs::create_directories(dir.path() / "config");
  // Opening the stream truncates the file, so nothing from the case before remains; an empty text
  // leaves an empty file.
  const auto user_dirs = [](const std::string& folder, const std::string& text) {
    std::ofstream(folder + "/user-dirs.dirs") << text;
  };
  const std::string config_home = (dir.path() / "config").string();
  struct Case {
    std::map<std::string, std::string> env;
    std::string home_dirs;    // ~/.config/user-dirs.dirs
    std::string config_dirs;  // $XDG_CONFIG_HOME/user-dirs.dirs
    std::string want;
  };
  const std::string standard = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                               "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  // The variable wins if its folder exists, then the user-dirs.dirs file decides, taken from
  // XDG_CONFIG_HOME if that is absolute and from ~/.config otherwise. An empty result stands for
  // the current folder. It is also expected when $HOME runs straight into the name without a
  // slash, and when HOME is not set.
  const Case cases[] = {
      {{{"HOME", home}}, standard, "", pictures},
      {{{"HOME", home}, {"XDG_PICTURES_DIR", elsewhere}}, standard, "", elsewhere},
      // A variable naming no folder is passed over.
      {{{"HOME", home}, {"XDG_PICTURES_DIR", elsewhere + "/gone"}}, standard, "", pictures},
      {{{"HOME", home}, {"XDG_CONFIG_HOME", config_home}}, standard, "XDG_PICTURES_DIR=\"" + elsewhere + "\"\n",
       elsewhere},
      // A relative XDG_CONFIG_HOME is no configuration folder.
      {{{"HOME", home}, {"XDG_CONFIG_HOME", "config"}}, standard, "XDG_PICTURES_DIR=\"" + elsewhere + "\"\n",
       pictures},
      {{{"HOME", home}}, "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "", ""},  // not made
      {{{"HOME", home}}, "XDG_PICTURES_DIR=$HOME/Bilder\n", "", ""},        // not quoted
      {{{"HOME", home}}, "XDG_PICTURES_DIR=\"Bilder\"\n", "", ""},          // relative
      {{{"HOME", home}}, "XDG_PICTURES_DIR=\"$HOMEBilder\"\n", "", ""},
      {{{"HOME", home}}, "", "", ""},
      {{}, standard, "", ""},
  };
  for (const Case& c : cases) {
    g_env = c.env;
    user_dirs(home + "/.config", c.home_dirs);
    user_dirs(config_home, c.config_dirs);
    EXPECT_EQ(hosts::PicturesFolder(&fake_env), c.want) << c.home_dirs << " / " << c.config_dirs;
  }
}

// Names without their folder, in a set, because directory_iterator promises no order.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(KeepFrame, NeverOverwritesAndLeavesNoHalfPair) {
  TempDir dir;
  const Frame f = pattern_frame();
  const std::string folder = dir.path().string();
  hosts::Rgb8Palette colours;
  hosts::ExpandDac(f.dac, colours);
  // The same frame number each time, so every call wants the same names and has to find a free
  // pair.
  const auto keep = [&] { return hosts::KeepFrame(folder, 700, f.pixels.data(), colours); };
  const hosts::KeptFrame first = keep();
  ASSERT_TRUE(first.kept) << first.error;
  EXPECT_EQ(first.raw, folder + "/zeltogram-frame-700.png");
  EXPECT_EQ(first.blocks, folder + "/zeltogram-frame-700-1600x1200.png");
  EXPECT_EQ(ReadFile(first.raw), encode(hosts::ShotKind::kRaw, f));
  EXPECT_EQ(ReadFile(first.blocks), encode(hosts::ShotKind::kBlocks, f));
  EXPECT_EQ(hosts::KeptFrameLine(700, first), "zeltogram: frame 700 kept in " + first.raw + " and " + first.blocks);

  // Someone else's file under the second pair's large name: the pair after it.
  std::ofstream(dir.path() / "zeltogram-frame-700-2-1600x1200.png") << "theirs";
  // This is the second call, yet it yields pair 3: the raw name with -2 is free, but both files of
  // a pair share one suffix, so one taken name rules out the pair.
  const hosts::KeptFrame third = keep();
  ASSERT_TRUE(third.kept) << third.error;
  EXPECT_EQ(third.raw, folder + "/zeltogram-frame-700-3.png");
  EXPECT_EQ(third.blocks, folder + "/zeltogram-frame-700-3-1600x1200.png");
  EXPECT_EQ(ReadFile(dir.path() / "zeltogram-frame-700-2-1600x1200.png"), "theirs");
  EXPECT_EQ(ReadFile(first.raw), encode(hosts::ShotKind::kRaw, f));
  // The full listing also shows that no zeltogram-frame-700-2.png was left behind while the second
  // pair was tried.
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"zeltogram-frame-700.png", "zeltogram-frame-700-1600x1200.png",
                                   "zeltogram-frame-700-2-1600x1200.png", "zeltogram-frame-700-3.png",
                                   "zeltogram-frame-700-3-1600x1200.png"}));
}

TEST(KeepFrame, AFolderThatCannotBeWrittenKeepsNothingAndSaysWhy) {
  TempDir dir;
  const Frame f = pattern_frame();
  // One folder does not exist; the other exists but takes no new files, even from root.
  for (const std::string& folder : {(dir.path() / "gone").string(), std::string("/proc")}) {
    hosts::Rgb8Palette colours;
    hosts::ExpandDac(f.dac, colours);
    const hosts::KeptFrame kept = hosts::KeepFrame(folder, 9, f.pixels.data(), colours);
    EXPECT_FALSE(kept.kept) << folder;
    const std::string line = hosts::KeptFrameLine(9, kept);
    // With position 0, rfind matches only at the start of the line. The system's reason after the
    // last colon differs between the two folders and is left open.
    EXPECT_EQ(line.rfind("zeltogram: frame 9 not kept: " + folder + "/zeltogram-frame-9.png: ", 0), 0u) << line;
  }
}

// A tmpfs of its own with room for so many pages, in a mount namespace of this
// process: the raw file fits in one page, the large one does not.
TEST(KeepFrame, AFullDiskKeepsNeitherFileAndSaysWhy) {
  TempDir dir;
  const Frame f = pattern_frame();
  hosts::Rgb8Palette colours;
  hosts::ExpandDac(f.dac, colours);
  const fs::path folder = dir.path() / "small";
  fs::create_directory(folder);
  // The order matters: the process gets its own mount namespace, its mounts are made private so
  // nothing spreads to the rest of the system, and only then is the small tmpfs mounted. The first
  // failing call ends the chain, so errno below belongs to it.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (it takes root, or CAP_SYS_ADMIN): " << std::strerror(errno);
  }
  struct Case {
    const char* what;
    std::size_t filler;  // bytes taken before the frame is kept
    const char* failing;
  };
  // With pages of 4096 bytes the 8k hold two. A filler of 8192 takes both, so the raw file fails;
  // 4096 leaves one, so the raw file is written and the large one fails.
  const Case cases[] = {
      {"no room at all", 8192, "zeltogram-frame-9.png"},
      {"room for the raw file alone", 4096, "zeltogram-frame-9-1600x1200.png"},
  };
  for (const Case& c : cases) {
    // Empties the folder first, so the previous filler does not count against this case's room.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    std::ofstream(folder / "filler", std::ios::binary) << std::string(c.filler, 'x');
    const hosts::KeptFrame kept = hosts::KeepFrame(folder.string(), 9, f.pixels.data(), colours);
    EXPECT_FALSE(kept.kept) << c.what;
    EXPECT_EQ(kept.error, (folder / c.failing).string() + ": No space left on device") << c.what;
    // In the second case the raw file had already been written, so it must have been removed again
    // when the large one failed.
    EXPECT_EQ(names_in(folder), std::set<std::string>{"filler"}) << c.what;
  }
  ::umount2(folder.c_str(), MNT_DETACH);
}

// A person presses F12 and, while the pair is being written, asks twice to stop
// (Ctrl+C, then a SIGTERM from a session ending): the second ends the process. Each
// round lets the child keep frames for a different while, so the signals land at
// different places in the writing.
TEST(KeepFrame, TwoStopSignalsDuringTheWriteLeaveOnlyWholePairs) {
  const Frame f = pattern_frame();
  hosts::Rgb8Palette colours;
  hosts::ExpandDac(f.dac, colours);
  const std::string raw = encode(hosts::ShotKind::kRaw, f);
  const std::string blocks = encode(hosts::ShotKind::kBlocks, f);
  for (int round = 0; round < 6; ++round) {
    TempDir dir;
    const std::string folder = dir.path().string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const hosts::StopSignals stops;
      for (;;) hosts::KeepFrame(folder, 700, f.pixels.data(), colours);
    }
    // The first pair shows the child is keeping; then the signals come a little later.
    for (int i = 0; i < 2000 && !fs::exists(dir.path() / "zeltogram-frame-700-1600x1200.png"); ++i) ::usleep(1000);
    ::usleep(static_cast<useconds_t>(round * 3700));
    ::kill(child, SIGINT);
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Held back together, the two are taken in the kernel's order: whichever comes
    // second ends the process.
    EXPECT_TRUE(WIFSIGNALED(status) && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT))
        << "round " << round << ": status " << status;
    const std::set<std::string> names = names_in(dir.path());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
      ASSERT_EQ(name.rfind("zeltogram-frame-700", 0), 0u) << "round " << round << ": left behind: " << name;
      const bool large = name.find("-1600x1200.png") != std::string::npos;
      EXPECT_TRUE(ReadFile(dir.path() / name) == (large ? blocks : raw)) << "round " << round << ": " << name
                                                                          << " is not whole";
      // Every file has its partner.
      const std::string partner = large ? name.substr(0, name.size() - 14) + ".png"
                                        : name.substr(0, name.size() - 4) + "-1600x1200.png";
      EXPECT_EQ(names.count(partner), 1u) << "round " << round << ": " << name << " without " << partner;
    }
  }
}

struct KeyCase {
  std::vector<std::uint8_t> in;
  bool held_before;
  std::vector<std::uint8_t> out;
  bool pressed;
  bool held_after;
  bool shift_before = false;
  bool clip = false;
};

TEST(TakeScreenshotKey, TakesF12AloneOutOfTheSet1Bytes) {
  const KeyCase cases[] = {
      {{0x58}, false, {}, true, true},
      {{0x58, 0xD8}, false, {}, true, false},
      {{0x10, 0x58, 0x90, 0xD8}, false, {0x10, 0x90}, true, false},
      {{0x58}, true, {}, false, true},   // the terminal's repeat of a held F12
      {{0xD8}, true, {}, false, false},  // its release
      {{0xD8}, false, {}, false, false},
      // Shift+F12 in one go, as a terminal sends it: the chord is the host's, Shift too.
      {{0x2A, 0x58, 0xD8, 0xAA}, false, {}, false, false, false, true},
      {{0x36, 0x58, 0xD8, 0xB6, 0x10}, false, {0x10}, false, false, false, true},
      // Shift that went down before: already the program's, only F12 is taken.
      {{0x58, 0xD8, 0xAA}, false, {0xAA}, false, false, true, true},
      // Shift let go before F12: a plain F12.
      {{0x2A, 0xAA, 0x58}, false, {0x2A, 0xAA}, true, true},
      // E0 2A is the fake Shift of an extended key, not Shift.
      {{0xE0, 0x2A, 0xE0, 0x48, 0x58}, false, {0xE0, 0x2A, 0xE0, 0x48}, true, true},
      // Bytes of other keys that are 58h or D8h after a prefix.
      {{0xE0, 0x58, 0xE0, 0xD8}, false, {0xE0, 0x58, 0xE0, 0xD8}, false, false},
      {{0xE1, 0x1D, 0x58, 0xE1, 0x9D, 0xD8, 0x58}, false, {0xE1, 0x1D, 0x58, 0xE1, 0x9D, 0xD8}, true, true},
      {{0x57, 0xD7, 0x59}, false, {0x57, 0xD7, 0x59}, false, false},
      {{}, false, {}, false, false},
  };
  for (const KeyCase& c : cases) {
    std::vector<std::uint8_t> bytes = c.in;
    hosts::ScreenshotKeyState state{.held = c.held_before, .shift = c.shift_before};
    const hosts::ScreenshotPresses presses = hosts::TakeScreenshotKeys(bytes, state);
    EXPECT_EQ(presses.frame, c.pressed) << testing::PrintToString(c.in);
    EXPECT_EQ(presses.clip, c.clip) << testing::PrintToString(c.in);
    EXPECT_EQ(bytes, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(state.held, c.held_after) << testing::PrintToString(c.in);
  }
}

TEST(TakeScreenshotKeys, TheChordsShiftReleaseInALaterBatchIsTakenToo) {
  hosts::ScreenshotKeyState state;
  std::vector<std::uint8_t> bytes = {0x2A, 0x58};
  EXPECT_TRUE(hosts::TakeScreenshotKeys(bytes, state).clip);
  EXPECT_TRUE(bytes.empty());
  bytes = {0xD8, 0xAA, 0x2A};
  EXPECT_FALSE(hosts::TakeScreenshotKeys(bytes, state).clip);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x2A})) << "the next Shift is the program's";
}

}  // namespace
