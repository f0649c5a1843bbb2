// The video writer on frames of the test's own: the format rule, exact pictures
// through the lossless codec, what is left under the name, and the progress line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_runner.h"
#include "hosts/headless/output_file.h"
#include "hosts/headless/video_module.h"
#include "hosts/headless/video_progress.h"
#include "hosts/headless/video_writer.h"
#include "hosts/shared/frame_convert.h"
#include "platform/vga_dac.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using hosts::headless::ChooseVideoFormat;
using hosts::headless::VideoCodec;
using hosts::headless::VideoFormat;
using hosts::headless::VideoWriter;

// The frames here are 320 x 200 bytes, one palette index per pixel, row after row, so pixel i lies
// in column i % kWidth of row i / kWidth.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// A writer started on a new output at path; the test fails at once if it cannot be.
void open_writer(VideoWriter& writer, const fs::path& path, const VideoFormat& format) {
  std::string error;
  const hosts::headless::VideoEncoderModule* module = hosts::headless::LoadVideoEncoderModule(error);
  // A failed ASSERT returns from this function only, not from the test that called it. That is why
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE: without it they would go on with a writer
  // that never opened.
  ASSERT_NE(module, nullptr) << error;
  hosts::headless::OutputFile out;
  ASSERT_TRUE(out.Create(path.string(), error)) << error;
  ASSERT_TRUE(writer.Open(*module, std::move(out), format, error)) << error;
}

// A directory_iterator gives names in no set order. The tests compare the result with one name or
// none; a folder of several files would need sorting first.
std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// Every frame of a video as packed RGB, decoded by Debian's ffmpeg.
std::string decode_rgb(const fs::path& video) {
  // The raw file lands beside the video, as v.mkv.rgb for v.mkv, so a test that checks what the
  // folder holds must do so before it decodes.
  const fs::path raw = video.string() + ".rgb";
  const std::string command = "ffmpeg -v error -y -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 '" +
                              raw.string() + "'";
  // When ffmpeg fails the result is empty, which the caller's size check then reports.
  if (std::system(command.c_str()) != 0) return {};
  return testing_support::ReadFile(raw);
}

// Frames whose every pixel and palette differ from the last: indices in a pattern
// that uses all 256 colours, and a DAC of levels from the whole 6-bit range.
struct Frames {
  std::vector<std::array<std::uint8_t, kWidth * kHeight>> pixels;
  std::vector<platform::DacTable> dacs;
  std::vector<hosts::RgbaTable> colours;  // the DACs as the host gives them

  explicit Frames(int count) : pixels(count), dacs(count), colours(count) {
    for (int n = 0; n < count; ++n) {
      for (int i = 0; i < kWidth * kHeight; ++i) {
        // The cast keeps the sum modulo 256: column 1 of row 1 in frame 0 gets 7 + 13 = 20, and
        // frame 1 has 21 there. As 7 is odd, any 256 neighbouring columns of a row hold all 256
        // indices.
        pixels[n][i] = static_cast<std::uint8_t>((i % kWidth) * 7 + (i / kWidth) * 13 + n);
      }
      // 37 is odd, so 64 successive registers take all 64 levels, and each frame shifts every
      // level by 11. Register 2 of frame 1 gets (74 + 11) % 64 = 21.
      for (int i = 0; i < 768; ++i) dacs[n][i] = static_cast<std::uint8_t>((i * 37 + n * 11) % 64);
      // The writer is fed these expanded colours, while Expected works from the 6-bit levels
      // again, so a wrong table shows up as a wrong picture.
      hosts::ExpandDac(dacs[n], colours[n]);
    }
  }

  // The RGB of frame n at video size width × height, each VGA pixel a block.
  std::string Expected(int n, int width, int height) const {
    std::string rgb;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Multiplying before dividing maps each video pixel back to its VGA pixel. At 1600 x 1200
        // a block is 5 x 6, so video pixel (7, 13) reads column 7 * 320 / 1600 = 1 of row 13 * 200
        // / 1200 = 2.
        const int index = pixels[n][(y * kHeight / height) * kWidth + x * kWidth / width];
        for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<char>(platform::ExpandDacLevel(dacs[n][index * 3 + c])));
      }
    }
    return rgb;
  }
};

TEST(VideoFormat, ExtensionAndSizeChooseTheCodecAndThePicture) {
  struct Case {
    const char* path;
    const char* size;  // nullptr: none given
    // When this is false the codec, width and height below are placeholders that the loop never
    // compares.
    bool accepted;
    VideoCodec codec;
    int width;
    int height;
  };
  const Case cases[] = {
      {"a.mkv", nullptr, true, VideoCodec::kLossless, 320, 200},
      {"dir/a.MKV", "1600x1200", true, VideoCodec::kLossless, 1600, 1200},
      {"a.mp4", nullptr, true, VideoCodec::kH264, 1600, 1200},
      {"a.mp4", "320x200", true, VideoCodec::kH264, 320, 200},
      {"a.mp4", "3200X2400", true, VideoCodec::kH264, 3200, 2400},
      {"a.mp4", "6400x4800", true, VideoCodec::kH264, 6400, 4800},
      {"a.webm", nullptr, true, VideoCodec::kVp9, 1600, 1200},
      {"a.avi", nullptr, false, {}, 0, 0},
      {"mp4", nullptr, false, {}, 0, 0},
      {"a.mp4.part", nullptr, false, {}, 0, 0},
      {"a.mp4", "8000x6000", false, {}, 0, 0},   // beyond H.264 at this rate
      {"a.mp4", "640x400", false, {}, 0, 0},     // square VGA pixels
      {"a.mp4", "1280x1000", false, {}, 0, 0},   // 4 x 5, not quite 4:3
      {"a.mp4", "1600x2400", false, {}, 0, 0},
      {"a.mp4", "1601x1200", false, {}, 0, 0},
      {"a.mkv", "1600x", false, {}, 0, 0},
      {"a.mkv", "x1200", false, {}, 0, 0},
      {"a.mkv", "1600x1200x", false, {}, 0, 0},
      {"a.mkv", "+1600x1200", false, {}, 0, 0},
      {"a.mkv", "", false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.path) + " " + (c.size ? c.size : "(no size)");
    std::string error;
    // The null pointer has to become nullopt by hand, since a std::string may not be built from
    // it.
    const std::optional<std::string> size = c.size ? std::optional<std::string>(c.size) : std::nullopt;
    const std::optional<VideoFormat> format = ChooseVideoFormat(c.path, size, error);
    // Fatal, because the checks further down dereference the format of an accepted case.
    ASSERT_EQ(format.has_value(), c.accepted) << label;
    if (!format) {
      EXPECT_FALSE(error.empty()) << label;
      // A refusal must explain itself in a single line.
      EXPECT_EQ(error.find('\n'), std::string::npos) << label;
      continue;
    }
    EXPECT_EQ(format->codec, c.codec) << label;
    EXPECT_EQ(format->width, c.width) << label;
    EXPECT_EQ(format->height, c.height) << label;
  }
}

TEST(VideoWriter, LosslessFramesDecodeToTheirExactColoursAtEverySize) {
  const Frames frames(3);
  for (const char* size : {"320x200", "1600x1200"}) {
    testing_support::TempDir dir;
    const fs::path path = dir.path() / "v.mkv";
    std::string error;
    const std::optional<VideoFormat> format = ChooseVideoFormat(path.string(), std::string(size), error);
    ASSERT_TRUE(format) << error;
    VideoWriter writer;
    ASSERT_NO_FATAL_FAILURE(open_writer(writer, path, *format));
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(writer.Write(frames.pixels[n].data(), frames.colours[n])) << size;
    ASSERT_TRUE(writer.Finish(error)) << error;
    EXPECT_EQ(writer.FramesWritten(), 3u);
    // Checked before decode_rgb, which adds a file of its own to this folder.
    EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"v.mkv"}) << "no temporary file is left";

    const std::string decoded = decode_rgb(path);
    // Three bytes a pixel: 192,000 a frame at 320 x 200 and 5,760,000 at 1600 x 1200.
    const std::size_t frame_bytes = static_cast<std::size_t>(format->width) * format->height * 3;
    ASSERT_EQ(decoded.size(), 3 * frame_bytes) << size;
    for (int n = 0; n < 3; ++n) {
      // Comparing to a bool keeps megabytes of binary out of the message when a frame differs.
      EXPECT_TRUE(decoded.compare(n * frame_bytes, frame_bytes, frames.Expected(n, format->width, format->height)) == 0)
          << size << ", frame " << n;
    }
  }
}

TEST(VideoWriter, AnAbandonedVideoLeavesTheNameAsItWas) {
  testing_support::TempDir dir;
  const fs::path path = dir.path() / "v.mp4";
  // The temporary stream closes at the end of this statement, so the older file is complete before
  // the writer opens.
  std::ofstream(path) << "older";
  const Frames frames(1);
  std::string error;
  VideoWriter writer;
  ASSERT_NO_FATAL_FAILURE(open_writer(writer, path, *ChooseVideoFormat(path.string(), std::nullopt, error)));
  ASSERT_TRUE(writer.Write(frames.pixels[0].data(), frames.colours[0]));
  writer.Abandon();
  EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"v.mp4"});
  EXPECT_EQ(testing_support::ReadFile(path), "older");
}

TEST(VideoWriter, AWriteThatFailsLeavesNothingUnderTheName) {
  // A file size limit makes the writes fail the way a full disk does (EFBIG
  // instead of ENOSPC), in this process only; the limit is lifted before checking.
  testing_support::TempDir dir;
  const fs::path path = dir.path() / "v.mkv";
  const Frames frames(4);
  std::string error;
  VideoWriter writer;
  ASSERT_NO_FATAL_FAILURE(open_writer(writer, path, *ChooseVideoFormat(path.string(), std::nullopt, error)));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ ends the process by default, so it must be ignored before the limit drops; a write
  // past the limit then returns an error instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the soft one
  // again afterwards.
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool failed_while_writing = false;
  // A refused write may surface some frames late if data is buffered, hence up to 400 frames,
  // cycling through the four pictures, until Write returns false.
  for (int n = 0; n < 400 && !failed_while_writing; ++n) {
    failed_while_writing = !writer.Write(frames.pixels[n % 4].data(), frames.colours[n % 4]);
  }
  const bool failed = writer.Failed();
  // Finish runs while the limit still holds and must report the failure, not complete the file.
  const bool finished = writer.Finish(error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed_while_writing);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(finished);
  EXPECT_NE(error.find("v.mkv"), std::string::npos) << error;
  EXPECT_TRUE(folder_listing(dir.path()).empty());
}

TEST(VideoProgress, TheLineSaysFramesRateAndTimeLeft) {
  struct Case {
    std::uint32_t done;
    std::uint32_t total;
    double seconds;
    const char* line;
  };
  // In the first case 28786 frames remain at 100 a second, 287.86 s, shown as 4:48. In the second
  // 14443 / 60 is 240.7, shown as 241. With done above total the unsigned difference would wrap,
  // so no time left may appear.
  const Case cases[] = {
      {100, 28886, 1.0, "v.mp4: 100 of 28886 frames, 100 fps, 4:48 left"},
      {14443, 28886, 60.0, "v.mp4: 14443 of 28886 frames, 241 fps, 1:00 left"},
      {1, 700, 0.0, "v.mp4: 1 of 700 frames"},          // no rate yet
      {700, 700, 2.0, "v.mp4: 700 of 700 frames"},      // nothing left
      {800, 700, 2.0, "v.mp4: 800 of 700 frames"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hosts::headless::ProgressLine("v.mp4", c.done, c.total, c.seconds), c.line) << c.done;
  }
}

TEST(VideoProgress, ATerminalSeesTheLineRewrittenOthersOneClosingLine) {
  using Clock = hosts::headless::VideoProgress::Clock;
  // The times are passed in, so two seconds of progress are tested without waiting.
  const Clock::time_point start{};
  for (const bool live : {false, true}) {
    std::ostringstream out;
    hosts::headless::VideoProgress progress("v.mkv", 140, out, live);
    // 140 frames over two seconds: a live line at most four times a second.
    for (int n = 0; n < 140; ++n) progress.FrameDone(start + std::chrono::milliseconds(n * 2000 / 140));
    // 140 frames in these two seconds make the 70 fps of the closing line.
    progress.Finish(start + std::chrono::seconds(2));
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << live;
    EXPECT_NE(text.find("v.mkv: 140 frames, 2.00 s of video, written in 2.0 s (70 fps)\n"), std::string::npos) << text;
    const auto rewrites = std::count(text.begin(), text.end(), '\r');
    if (live) {
      // Four lines a second for two seconds make 8; the bound of 10 leaves room for the first line
      // and the closing one.
      EXPECT_GE(rewrites, 8);
      EXPECT_LE(rewrites, 10);
      // The first frame shows at once, without waiting a quarter of a second.
      EXPECT_NE(text.find("\rv.mkv: 1 of 140 frames"), std::string::npos) << text;
    } else {
      EXPECT_EQ(rewrites, 0);
    }
  }
}

}  // namespace
