// zeltogram-capture --apng end to end: the animation read back by Debian's ffmpeg
// and ffprobe, frame for frame against the shots, and its chunks as stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_runner.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureRun;
using testing_support::ReadFile;
using testing_support::RunCaptureIn;
using testing_support::RunShell;
using testing_support::TempDir;

const std::string kData = testing_support::kDataDir.string();

// ffmpeg's MD5 of each frame of input as 24-bit RGB, one a line: a file, or
// ffmpeg's options and a numbered sequence of pictures.
std::vector<std::string> frame_sums(const std::string& input, const fs::path& out) {
  RunShell("ffmpeg -v error " + input + " -f framemd5 -pix_fmt rgb24 - | grep -v '^#' | sed 's/.*, //' >" +
           testing_support::ShellQuote(out));
  std::vector<std::string> sums;
  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) sums.push_back(line);
  return sums;
}

// Every frame's presentation time as ffprobe reports it, in its time base, and that base.
std::vector<long long> frame_times(const fs::path& file, std::string& time_base) {
  const fs::path out = file.string() + ".times";
  RunShell("ffprobe -v error -select_streams v:0 -show_entries stream=time_base -show_entries frame=pts -of csv=p=0 " +
           testing_support::ShellQuote(file) + " >" + testing_support::ShellQuote(out));
  std::vector<long long> times;
  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) {
    if (line.find('/') != std::string::npos) {
      time_base = line;
    } else if (!line.empty()) {
      times.push_back(std::stoll(line));
    }
  }
  return times;
}

struct Chunk {
  std::string type;
  std::string data;
};

std::vector<Chunk> chunks(const std::string& png) {
  std::vector<Chunk> all;
  const auto u32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(png[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(png[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(png[at + 2])} << 8) | static_cast<std::uint8_t>(png[at + 3]);
  };
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t size = u32(at);
    all.push_back({png.substr(at + 4, 4), png.substr(at + 8, size)});
    at += 12 + size;
  }
  return all;
}

std::uint32_t be32(const std::string& data, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(data[at + i]);
  return v;
}

TEST(CaptureApng, SeventyFramesDecodeToTheShotsAtTheVgaRate) {
  if (RunShell("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0) {
    GTEST_SKIP() << "no ffmpeg here";
  }
  TempDir dir;
  // From frame 200 on: the scroll has started, and it does not start at frame 1.
  constexpr int kFirst = 200;
  constexpr int kCount = 70;
  std::string shots;
  for (int f = kFirst; f < kFirst + kCount; ++f) shots += " --shot " + std::to_string(f) + ":s" + std::to_string(f) + ".png";
  const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData + "' --frames 300 --apng a.png --apng-from " +
                                               std::to_string(kFirst) + " --apng-to " +
                                               std::to_string(kFirst + kCount - 1) + shots);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // The shots s200.png to s269.png as one sequence.
  const std::vector<std::string> want =
      frame_sums("-start_number " + std::to_string(kFirst) + " -i " + testing_support::ShellQuote(dir.path() / "s%d.png"),
                 dir.path() / "shots.sums");
  ASSERT_EQ(want.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(frame_sums("-i " + testing_support::ShellQuote(dir.path() / "a.png"), dir.path() / "a.sums"), want);

  // Frame k at k x 1796/125875 s, to within 10 µs, however many came before.
  std::string time_base;
  const std::vector<long long> times = frame_times(dir.path() / "a.png", time_base);
  ASSERT_EQ(times.size(), static_cast<std::size_t>(kCount));
  ASSERT_EQ(time_base, "1/100000");
  for (int k = 0; k < kCount; ++k) {
    const long long error = times[k] * 125875 - k * 1796LL * 100000;  // in 1/(100000 x 125875) s
    EXPECT_LE(std::llabs(error), 125875LL) << "frame " << k << " at " << times[k] << "/100000 s";
  }

  // Indexed, every frame counted, and each after the first only what changed.
  const std::vector<Chunk> all = chunks(ReadFile(dir.path() / "a.png"));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].type, "IHDR");
  EXPECT_EQ(all[0].data[9], 3) << "colour type";
  int controls = 0;
  int smaller = 0;
  for (const Chunk& c : all) {
    if (c.type == "acTL") {
      EXPECT_EQ(be32(c.data, 0), static_cast<std::uint32_t>(kCount));
    }
    if (c.type != "fcTL") continue;
    const std::uint32_t area = be32(c.data, 4) * be32(c.data, 8);
    if (controls++ == 0) {
      EXPECT_EQ(area, 320u * 200u) << "the first frame is whole";
    } else if (area < 320u * 200u) {
      ++smaller;
    }
  }
  EXPECT_EQ(controls, kCount);
  EXPECT_EQ(smaller, kCount - 1) << "frames after the first hold only their changed rectangle";
}

}  // namespace
