// The whole intro, run through zeltogram-capture, with damaged or hostile data
// files: every run must end as a DOS program ends, either normally with the two
// closing lines or with a run-time error and its one-line report, and with the
// keyboard vector given back. Under the sanitizer build the same runs use the
// sanitized binary, whose reports would show on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture_runner.h"
#include "irregular_files.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureRun;
using testing_support::ReadFile;
const fs::path& kData = testing_support::kDataDir;
constexpr const char* kClosing = testing_support::kClosingLines;
using testing_support::RunCaptureIn;
using Bytes = std::vector<unsigned char>;

Bytes read_bytes(const fs::path& p) {
  const std::string text = ReadFile(p);
  return Bytes(text.begin(), text.end());
}

// A PCX file as the loader reads it: 128 header bytes (the second the version),
// the run-length encoded pixel data, the marker byte 12 and a 768-byte palette.
Bytes pcx_file(const Bytes& pixel_data, unsigned char version = 5) {
  Bytes file(128, 0);
  file[0] = 10;
  file[1] = version;
  file.insert(file.end(), pixel_data.begin(), pixel_data.end());
  file.push_back(12);
  for (int i = 0; i < 768; ++i) file.push_back(static_cast<unsigned char>(i * 5));
  return file;
}

// count runs of 63 pixels of one colour: 63 x count bytes decoded.
Bytes runs(unsigned char value, int count) {
  Bytes data;
  for (int i = 0; i < count; ++i) data.insert(data.end(), {0xFF, value});
  return data;
}

// count records of width x height pixels, each holding only its first
// pixel_limit pixel bytes when that is less: a record that claims more than the
// file holds.
Bytes image_list(int count, std::uint16_t width, std::uint16_t height, std::size_t pixel_limit = SIZE_MAX) {
  Bytes file;
  const std::size_t pixels = std::min<std::size_t>(static_cast<std::size_t>(width) * height, pixel_limit);
  for (int i = 0; i < count; ++i) {
    file.insert(file.end(), {static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
                             static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8)});
    file.insert(file.end(), pixels, static_cast<unsigned char>(i % 200 + 1));
  }
  return file;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

struct Case {
  const char* what;
  std::optional<Bytes> font;     // none: the intro's own fnt.gfx
  std::optional<Bytes> picture;  // none: the intro's own zelto1.gfx
  int exit_code;                 // 0 for the normal end, else the run-time error
};

std::vector<Case> cases() {
  const Bytes real_font = read_bytes(kData / "fnt.gfx");
  const Bytes real_picture = read_bytes(kData / "zelto1.gfx");
  return {
      // 5000 runs of 63 decode to 315000 bytes, nearly five pages.
      {"picture whose runs decode far past the page", {}, pcx_file(runs(77, 5000)), 0},
      // A count byte as the last pixel byte: its value would be the marker.
      {"picture ending in a count byte", {}, pcx_file({1, 2, 3, 0xFF}), 0},
      {"picture of version 4", {}, pcx_file(runs(9, 100), 4), 0},
      // Shorter than its 2-byte header: the guarded read stops the program.
      {"picture of 0 bytes", {}, Bytes{}, 100},
      {"picture of 1 byte", {}, Bytes{10}, 100},
      // One byte short of a header and a palette trailer, version 5: no pixels.
      {"picture of 896 bytes", {}, cut(pcx_file({}), 896), 0},
      {"font record of 65535 x 65535 pixels", image_list(1, 0xFFFF, 0xFFFF, 4096), {}, 0},
      {"font of 0 bytes", Bytes{}, {}, 0},
      {"font of 1 byte", Bytes{32}, {}, 0},
      // A 32 x 32 record cut inside its pixels.
      {"font of 896 bytes", cut(real_font, 896), {}, 0},
      {"font of 1000 records", image_list(1000, 32, 32), {}, 0},
      {"font of 1000 empty records", image_list(1000, 0, 0), {}, 0},
      // Glyphs of the wrong shape: the renderer must not draw from them.
      {"font of 41 records of 33 x 31 pixels", image_list(41, 33, 31), {}, 0},
      // The picture's file as font and the font's as picture.
      {"files swapped", real_picture, real_font, 0},
  };
}

constexpr int kFrames = 100;

std::string stat(const CaptureRun& run, const std::string& key) {
  const auto it = run.stats.find(key);
  return it == run.stats.end() ? "(missing)" : it->second;
}

void expect_clean_end(const CaptureRun& run, int exit_code, const std::string& what, int frames = kFrames) {
  EXPECT_EQ(run.exit_code, exit_code) << what << "\n" << run.err;
  if (exit_code == 0) {
    EXPECT_EQ(run.out, kClosing) << what;
    EXPECT_EQ(stat(run, "video_mode"), "03") << what;
    EXPECT_EQ(stat(run, "frames"), std::to_string(frames)) << what;
  } else {
    // A run-time error ends the program where it is: the report is the only
    // output, and the video mode stays.
    EXPECT_EQ(run.out, "Runtime error " + std::to_string(exit_code) + ".\n") << what;
    EXPECT_EQ(stat(run, "video_mode"), "13") << what;
  }
  EXPECT_EQ(stat(run, "exit"), std::to_string(exit_code)) << what;
  EXPECT_EQ(stat(run, "vector9_restored"), "1") << what;
  // The sanitizers report on standard error, which otherwise holds only the stats.
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << what << "\n" << run.err;
  EXPECT_EQ(run.err.find("runtime error:"), std::string::npos) << what << "\n" << run.err;
}

TEST(HostileFiles, EveryDamagedFileEndsTheIntroCleanly) {
  for (const Case& c : cases()) {
    testing_support::TempDir dir;
    if (c.font) {
      dir.Write("fnt.gfx", *c.font);
    } else {
      fs::copy_file(kData / "fnt.gfx", dir.path() / "fnt.gfx");
    }
    if (c.picture) {
      dir.Write("zelto1.gfx", *c.picture);
    } else {
      fs::copy_file(kData / "zelto1.gfx", dir.path() / "zelto1.gfx");
    }
    expect_clean_end(RunCaptureIn(dir, "--frames " + std::to_string(kFrames) + " --stats"), c.exit_code, c.what);
  }
}

TEST(HostileFiles, PixelsPastThePageAreDroppedNotWrappedRound) {
  // 1016 runs of 63 fill the page (64008 bytes); what follows in another colour
  // would show if the output position wrapped round to the page's start.
  Bytes data = runs(77, 1016);
  const Bytes surplus = runs(99, 4000);
  data.insert(data.end(), surplus.begin(), surplus.end());
  testing_support::TempDir dir;
  fs::copy_file(kData / "fnt.gfx", dir.path() / "fnt.gfx");
  dir.Write("zelto1.gfx", pcx_file(data));
  const CaptureRun run = RunCaptureIn(dir, "--shot 0:s.png --frames 1 --stats");
  expect_clean_end(run, 0, "the shot", 1);
  EXPECT_EQ(testing_support::RunPilHelper("only-index", {(dir.path() / "s.png").string(), "77"}), 0);
}

// A data file's name that is not a regular file must not stop the intro, neither
// by waiting in an open nor by a read that never ends: the run is that of the
// same folder without the file, to the pixel.
TEST(HostileFiles, ANameThatIsNoRegularFileEndsAsAMissingFile) {
  const std::string args = "--dir . --frames 20 --shot 20:s.png --stats";
  for (const char* name : {"fnt.gfx", "zelto1.gfx"}) {
    const char* other = std::string(name) == "fnt.gfx" ? "zelto1.gfx" : "fnt.gfx";
    testing_support::TempDir missing_dir;
    fs::copy_file(kData / other, missing_dir.path() / other);
    const CaptureRun missing = RunCaptureIn(missing_dir, args);
    expect_clean_end(missing, 0, std::string("no ") + name, 20);
    const std::string missing_shot = ReadFile(missing_dir.path() / "s.png");
    ASSERT_FALSE(missing_shot.empty());

    for (const testing_support::SpecialFile& special : testing_support::kSpecialFiles) {
      const std::string what = std::string(name) + " as " + special.what;
      testing_support::TempDir dir;
      fs::copy_file(kData / other, dir.path() / other);
      ASSERT_TRUE(testing_support::MakeSpecial(special.kind, dir.path() / name)) << what;
      std::optional<testing_support::FifoReaderWatch> watch;
      if (special.kind == testing_support::SpecialKind::kFifo) watch.emplace(dir.path() / name);
      const CaptureRun run = RunCaptureIn(dir, args);
      if (watch) {
        EXPECT_FALSE(watch->SawReader()) << what << " was opened for reading";
      }
      expect_clean_end(run, 0, what, 20);
      EXPECT_EQ(run.out, missing.out) << what;
      EXPECT_EQ(stat(run, "cursor"), stat(missing, "cursor")) << what;
      EXPECT_TRUE(ReadFile(dir.path() / "s.png") == missing_shot) << what << ": the shot differs from the run without it";
    }
  }
}

}  // namespace
