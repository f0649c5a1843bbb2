// The headless host end to end: zeltogram-capture run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "capture_runner.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureRun;
using testing_support::ReadFile;
const fs::path& kData = testing_support::kDataDir;
constexpr const char* kClosing = testing_support::kClosingLines;
using testing_support::RunCaptureIn;

// With picture false only the font is copied, which gives a test a run that finds its font but no
// zelto1.gfx.
void copy_data(const testing_support::TempDir& dir, bool picture = true) {
  fs::copy_file(kData / "fnt.gfx", dir.path() / "fnt.gfx");
  if (picture) fs::copy_file(kData / "zelto1.gfx", dir.path() / "zelto1.gfx");
}

TEST(Capture, NoFilesStillEndsWithTheClosingLinesOnACleanTextScreen) {
  testing_support::TempDir dir;
  const CaptureRun run = RunCaptureIn(dir, "--dir . --text t.txt --stats");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kClosing);
  // The closing text takes two rows, as the cursor at 2,0 below confirms, and the 23 newlines are
  // the blank rows under it: 2 + 23 = 25, the whole text screen.
  EXPECT_EQ(ReadFile(dir.path() / "t.txt"), std::string(kClosing) + std::string(23, '\n'));
  EXPECT_EQ(run.stats.at("exit"), "0");
  EXPECT_EQ(run.stats.at("video_mode"), "03");
  EXPECT_EQ(run.stats.at("cursor"), "2,0");
  EXPECT_EQ(run.stats.at("vector9_restored"), "1");
  // No --frames is passed here, so 1000 is where a run stops by itself.
  EXPECT_EQ(run.stats.at("frames"), "1000");
}

TEST(Capture, KeysEndTheIntroAtTheirFramePoint) {
  struct Case {
    const char* args;
    const char* frames;
  };
  // Where a key should end the intro, --frames lies beyond the key's frame point, so the count
  // tells which of the two stopped it: 5000 rather than 9000, 700 rather than 800. In the last
  // case it is the other way round: the key at 10 must not stop the run, which goes on to 20.
  const Case cases[] = {
      {"--key 0:01", "0"},
      {"--key 5000:1E --frames 9000", "5000"},
      {"--key 700:e0,48 --key 700:1e --frames 800", "700"},
      {"--frames 0", "0"},
      {"--key 10:1E,9E --frames 20", "20"},  // a press and release in one go is not held
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    copy_data(dir);
    const CaptureRun run = RunCaptureIn(dir, std::string(c.args) + " --stats");
    EXPECT_EQ(run.exit_code, 0) << c.args;
    EXPECT_EQ(run.out, kClosing) << c.args;
    EXPECT_EQ(run.stats.at("frames"), c.frames) << c.args;
    EXPECT_EQ(run.stats.at("vector9_restored"), "1") << c.args;
  }
}

// The shift by 2 undoes ExpandDacLevel exactly, because that function keeps the 6-bit level in the
// top six bits: level 33 becomes 132 + 2 = 134, and 134 >> 2 is 33 again.
TEST(Capture, ShotAtFramePointZeroIsThePictureInItsOwnColours) {
  testing_support::TempDir dir;
  copy_data(dir);
  const CaptureRun run = RunCaptureIn(dir, "--shot 0:s.png --frames 1");
  // Stops the test here on failure, as the helper would have no shot to read.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // An independent reader decodes both files; the shot's indices and palette (each
  // byte shifted right by 2) must be the picture's own.
  EXPECT_EQ(testing_support::RunPilHelper("same-picture", {(dir.path() / "zelto1.gfx").string(),
                                                           (dir.path() / "s.png").string()}),
            0);
}

// A picture that cannot be loaded is no error: the run still exits with 0 and prints its closing
// lines. The shot at frame point 5 lies within the 10 frames, so it is written and can be
// examined.
TEST(Capture, AMissingPictureLeavesEveryColourBlack) {
  testing_support::TempDir dir;
  copy_data(dir, false);
  const CaptureRun run = RunCaptureIn(dir, "--dir . --shot 5:s.png --frames 10");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kClosing);
  EXPECT_EQ(testing_support::RunPilHelper("black", {(dir.path() / "s.png").string()}), 0);
}

TEST(Capture, FramePointsNeverReachedAreReportedInOneLineEach) {
  struct Case {
    const char* args;
    // Null when nothing may be reported, in which case standard error must be empty.
    const char* message;  // the one line on standard error, after the tool's name
  };
  // With --frames 3 the last frame point is 3, so a shot, key or first frame asked for at 4 or 9
  // is never reached, while one at 3 still is. A range that starts in time but ends too late is
  // cut short and reported, and its file is kept.
  const Case cases[] = {
      {"--frames 3 --shot 9:late.png",
       "frame point 9 was never reached (the intro ended at frame point 3); late.png not written"},
      {"--frames 3 --key 9:1e,9E", "frame point 9 was never reached (the intro ended at frame point 3); key bytes "
                                   "1E,9E not delivered"},
      {"--frames 3 --key 3:1E,9E", nullptr},  // a key at the last point is delivered
      {"--frames 3 --gif g.gif --gif-from 4",
       "no frame of the GIF was reached (--gif-from 4; the intro ended at frame point 3); g.gif not written"},
      {"--frames 0 --gif g.gif",
       "no frame of the GIF was reached (--gif-from 1; the intro ended at frame point 0); g.gif not written"},
      // The default end, 139 frames on, stops at the last frame number rather than
      // wrapping round to 138.
      {"--frames 3 --gif g.gif --gif-from 4294967295",
       "no frame of the GIF was reached (--gif-from 4294967295; the intro ended at frame point 3); g.gif not "
       "written"},
      {"--frames 3 --gif g.gif --gif-to 9", "the intro ended at frame point 3, before --gif-to 9; the GIF ends there"},
      {"--frames 3 --apng a.png --apng-from 4", "no frame of the animated PNG was reached (--apng-from 4; the intro "
                                                "ended at frame point 3); a.png not written"},
      {"--frames 3 --apng a.png --apng-to 9",
       "the intro ended at frame point 3, before --apng-to 9; the animated PNG ends there"},
      // A heap too small for the chunks ends the program with run-time error 203
      // before the scroll is entered.
      {"--heap 1000 --shot 0:late.png",
       "frame point 0 was never reached (the intro ended before its first frame point); late.png not written"},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    const CaptureRun run = RunCaptureIn(dir, std::string("--dir '") + kData.string() + "' " + c.args);
    EXPECT_EQ(run.err, c.message ? std::string("zeltogram-capture: ") + c.message + "\n" : "") << c.args;
    // An unreached frame point is only reported and leaves the exit code at 0; the one case with
    // --heap ends with the run-time error's own number.
    EXPECT_EQ(run.exit_code, std::string(c.args).find("--heap") == std::string::npos ? 0 : 203) << c.args;
    EXPECT_FALSE(fs::exists(dir.path() / "late.png")) << c.args;
    // Among these cases only the one with --gif-to reaches a frame of its GIF, so its arguments
    // decide whether the file should exist; the cases that ask for no GIF expect none either.
    EXPECT_EQ(fs::exists(dir.path() / "g.gif"), std::string(c.args).find("--gif-to") != std::string::npos) << c.args;
  }
}

// Opening the output before the first frame is at hand would already empty a file of that name, so
// the old contents must survive a run that has nothing to write.
TEST(Capture, AGifWithNoFrameLeavesAFileOfItsNameAlone) {
  testing_support::TempDir dir;
  std::ofstream(dir.path() / "g.gif") << "an older file\n";
  const CaptureRun run = RunCaptureIn(dir, "--frames 0 --gif g.gif");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile(dir.path() / "g.gif"), "an older file\n");
  EXPECT_NE(run.err.find("g.gif not written"), std::string::npos) << run.err;
}

TEST(Capture, AMalformedCommandLineIsExitCode64) {
  testing_support::TempDir dir;
  // A regular file, so that --dir plain names something that exists but is not a directory.
  std::ofstream(dir.path() / "plain") << "";
  // The quoted '' reaches the tool as an empty argument, which differs from a value left out, as
  // in --frames at the end of the line. An unfinished name such as --gif- must not be taken as
  // short for a longer option.
  for (const char* args : {"--key 5", "--key 5:1", "--key x:01", "--frames", "--bogus", "--shot 3", "--shot 3:",
                           "--gif-from 0", "--heap many", "--gif ''", "--text ''", "--gif=", "--dir ''",
                           "--dir /nonexistent", "--dir plain", "--stats=1", "--gif-", "stray", "-- --stats",
                           "--shot-size 640x400", "--shot-size"}) {
    // The valid --text comes first, so a t.txt left behind would show that the intro ran in spite
    // of the bad argument after it.
    const CaptureRun run = RunCaptureIn(dir, "--text t.txt " + std::string(args));
    EXPECT_EQ(run.exit_code, 64) << args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << args;
    EXPECT_FALSE(fs::exists(dir.path() / "t.txt")) << args;
  }
}

TEST(Capture, AnOptionThatShapesAnOutputNotAskedForIs64NamingIt) {
  struct Case {
    const char* args;
    const char* missing;
  };
  // Two cases do ask for an output, but of another kind: --gif-to with --video, and --apng-to with
  // --gif. The message must still name the output the option belongs to.
  const Case cases[] = {
      {"--video-from 5", "--video"},        {"--video-to 9", "--video"},
      {"--video-size 1600x1200", "--video"}, {"--video-rate 60", "--video"},
      {"--video-look crt", "--video"},       {"--video-codec av1", "--video"},
      {"--video-manifest m.txt", "--video"}, {"--gif-from 3", "--gif"},
      {"--gif-to 9 --video v.mkv", "--gif"}, {"--apng-from 2", "--apng"},
      {"--apng-to 9 --gif g.gif", "--apng"},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData.string() + "' --text t.txt " + c.args);
    EXPECT_EQ(run.exit_code, 64) << c.args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
    // For --gif-from 3, for instance, the message has to contain "needs --gif FILE".
    EXPECT_NE(run.err.find(std::string("needs ") + c.missing + " FILE"), std::string::npos) << c.args << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.args << ": the intro ran";
    EXPECT_FALSE(fs::exists(dir.path() / "t.txt")) << c.args;
  }
}

TEST(Capture, AHeapTooSmallForTheChunksIsRunTimeError203) {
  // Without a picture there is no 32 KB read buffer, so the first place the heap
  // runs out is the first chunk pair.
  testing_support::TempDir dir;
  copy_data(dir, false);
  const CaptureRun run = RunCaptureIn(dir, "--dir . --heap 120000 --stats");
  EXPECT_EQ(run.exit_code, 203);
  // The error message stands in place of the closing lines, not after them.
  EXPECT_EQ(run.out, "Runtime error 203.\n");
  // The keyboard vector is put back on this path too, although the program stops early with mode
  // 13h still set and no frame counted.
  EXPECT_EQ(run.stats.at("vector9_restored"), "1");
  EXPECT_EQ(run.stats.at("video_mode"), "13");
  EXPECT_EQ(run.stats.at("frames"), "0");
}

TEST(Capture, KeymapListsEveryKeyAsFourTabSeparatedFields) {
  testing_support::TempDir dir;
  const CaptureRun run = RunCaptureIn(dir, "--keymap");
  EXPECT_EQ(run.exit_code, 0);
  std::istringstream lines(run.out);
  std::map<std::string, std::string> by_name;
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Three tabs separate four fields; an empty last field still has its tab before it, as Pause
    // shows below.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
    const auto first = line.find('\t');
    const auto second = line.find('\t', first + 1);
    // The key is the second field, and the value is all that follows it, so the press and release
    // bytes stay joined by their tab.
    by_name[line.substr(first + 1, second - first - 1)] = line.substr(second + 1);
  }
  // A lower bound, so that further keys can be added to the map without breaking the test.
  EXPECT_GE(count, 104);
  // In this scan code set a release is the press code with the top bit set: 10 gives 90, and 48
  // gives C8 after the E0 prefix. Pause sends nothing on release, so its last field is empty.
  EXPECT_EQ(by_name["Q"], "10\t90");
  EXPECT_EQ(by_name["Up"], "E0 48\tE0 C8");
  EXPECT_EQ(by_name["Pause"], "E1 1D 45 E1 9D C5\t");
}

// 28 VGA frames last 28 x 1796/125875 s = 399.5 ms. GIF delays count hundredths of a second, so
// the nearest total is 400 ms, which 14 frames can reach with twelve delays of 3 and two of 2.
TEST(Capture, GifPlaysEverySecondFrameAtSeventyHertz) {
  testing_support::TempDir dir;
  copy_data(dir);
  const CaptureRun run = RunCaptureIn(dir, "--frames 60 --gif a.gif --gif-from 1 --gif-to 28");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // 14 frames (every second one of 28) lasting 400 ms in all, looping for ever.
  EXPECT_EQ(testing_support::RunPilHelper("gif-timing", {(dir.path() / "a.gif").string(), "14", "400"}), 0);
}

TEST(Capture, ALongGifLastsTheVgaTimeOfItsFrames) {
  // 2,800 VGA frames last 2800 x 1796/125875 s = 39.9504 s; delays that each
  // rounded a kept frame's own 28.54 ms would make 42.000 s (all 3) or drift.
  testing_support::TempDir dir;
  copy_data(dir);
  const CaptureRun run = RunCaptureIn(dir, "--frames 2800 --gif a.gif --gif-to 2800");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Every second of the 2,800 frames is kept, which makes 1400, and 39950 ms is 39.9504 s rounded
  // to a hundredth of a second.
  EXPECT_EQ(testing_support::RunPilHelper("gif-timing", {(dir.path() / "a.gif").string(), "1400", "39950", "vga"}),
            0);
}

}  // namespace

namespace {

TEST(Capture, StatsCountFramesASecondOverTheFramesDrawn) {
  // The clock is read at frame point 0, at the last and every few thousand between.
  struct Case {
    const char* args;
    bool drawn;
  };
  // The 9000-frame run is long enough to pass the clock readings in between, whereas the one ended
  // by a key at 700 has only the first and the last.
  const Case cases[] = {
      {"--frames 0", false},
      {"--frames 3", true},
      {"--frames 9000", true},
      {"--key 700:01 --frames 9000", true},
      {"--frames 50 --gif g.gif --shot 20:s.png", true},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData.string() + "' --stats " + c.args);
    ASSERT_EQ(run.exit_code, 0) << c.args;
    const long long fps = std::stoll(run.stats.at("fps"));
    // Only the sign is tested, since the rate itself depends on the machine; with no frame drawn
    // the figure must be a plain 0.
    if (c.drawn) {
      EXPECT_GT(fps, 0) << c.args;
    } else {
      EXPECT_EQ(fps, 0) << c.args;
    }
  }
}

}  // namespace
