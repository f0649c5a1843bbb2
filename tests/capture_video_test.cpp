// zeltogram-capture --video end to end: the files read back by Debian's ffprobe,
// ffmpeg and Pillow, the exit codes of the ways it can fail, and who links FFmpeg.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_runner.h"
#include "hosts/shared/beam_profile.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureRun;
using testing_support::ReadFile;
using testing_support::RunCaptureIn;
using testing_support::TempDir;

// A script in dir that runs the capture tool with one more variable in its
// environment, for RunCaptureIn.
fs::path tool_with(const TempDir& dir, const std::string& variable) {
  const fs::path script = dir.path() / "tool.sh";
  std::ofstream(script) << "#!/bin/sh\nexec env " << testing_support::ShellQuote(variable) << " "
                        << testing_support::ShellQuote(testing_support::kCaptureBinary) << " \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

const std::string kData = testing_support::kDataDir.string();
constexpr char kExactRate[] = "125875/1796";  // 25175000 / (800 * 449), reduced

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The first video stream as ffprobe reports it, every frame decoded and counted.
std::map<std::string, std::string> probe(const fs::path& video) {
  const fs::path out = video.string() + ".probe";
  shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,profile,width,height,sample_aspect_ratio,pix_fmt,color_space,color_range,"
        "r_frame_rate,avg_frame_rate,nb_read_frames,duration -of default=noprint_wrappers=1 '" +
        video.string() + "' >'" + out.string() + "' 2>&1");
  std::map<std::string, std::string> fields;
  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) {
    if (const auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Frame n (counted from 0) of a video as packed RGB, converted by ffmpeg with the
// colour matrix and range the stream is tagged with.
fs::path decode_frame(const fs::path& video, int n) {
  const fs::path raw = video.string() + "." + std::to_string(n) + ".rgb";
  shell("ffmpeg -v error -y -i '" + video.string() + "' -vf 'select=eq(n\\," + std::to_string(n) +
        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'");
  return raw;
}

int run_python(const TempDir& dir, const std::string& script, const std::string& args) {
  std::ofstream(dir.path() / "check.py") << script;
  return shell("/usr/bin/python3 '" + (dir.path() / "check.py").string() + "' " + args);
}

// The order of an MP4 file's top-level boxes.
std::vector<std::string> mp4_boxes(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  std::vector<std::string> boxes;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
    boxes.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

TEST(CaptureVideo, LosslessMatroskaHoldsEveryFrameExactlyAtTheVgaRate) {
  TempDir dir;
  const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData + "' --frames 700 --video v.mkv --shot 641:s.png");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Not a terminal: one closing line about the video and nothing else.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("v.mkv: 700 frames, 9.99 s of video"), std::string::npos) << run.err;

  std::map<std::string, std::string> stream = probe(dir.path() / "v.mkv");
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["pix_fmt"], "gbrp");  // RGB, no colour subsampling
  EXPECT_EQ(stream["width"], "320");
  EXPECT_EQ(stream["height"], "200");
  EXPECT_EQ(stream["sample_aspect_ratio"], "5:6");
  EXPECT_EQ(stream["nb_read_frames"], "700");
  EXPECT_TRUE(stream["r_frame_rate"] == kExactRate || stream["avg_frame_rate"] == kExactRate)
      << stream["r_frame_rate"] << " " << stream["avg_frame_rate"];

  // Frame point 641 is the 641st frame of a video from frame 1.
  const fs::path frame = decode_frame(dir.path() / "v.mkv", 640);
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "shot = Image.open(sys.argv[1]).convert('RGB').tobytes()\n"
      "frame = open(sys.argv[2], 'rb').read()\n"
      "assert len(frame) == len(shot), len(frame)\n"
      "bad = [i // 3 for i in range(len(shot)) if shot[i] != frame[i]]\n"
      "assert not bad, '%d pixels differ, first at %s' % (len(bad), divmod(bad[0], 320))\n";
  EXPECT_EQ(run_python(dir, script, "'" + (dir.path() / "s.png").string() + "' '" + frame.string() + "'"), 0);
}

// --video-look crt: every pixel of the lossless video the shot's pixel under it,
// scaled by its row's level of the beam's profile, full at most (six rows a line
// at 1600 x 1200);
// at 320 x 200 there is no room for it, and the tool says so and draws it sharp.
TEST(CaptureVideo, TheCrtLookScalesEachRowByTheBeamsProfile) {
  TempDir dir;
  const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData +
                                               "' --frames 700 --shot 641:s.png --video v.mkv --video-size 1600x1200 "
                                               "--video-from 641 --video-to 641 --video-look crt");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("crt look"), std::string::npos) << run.err;
  const fs::path frame = decode_frame(dir.path() / "v.mkv", 0);
  std::string levels;
  for (const int level : hosts::BeamProfile(6)) levels += std::to_string(level) + ",";
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "shot = Image.open(sys.argv[1]).convert('RGB').tobytes()\n"
      "frame = open(sys.argv[2], 'rb').read()\n"
      "levels = [int(v) for v in sys.argv[3].split(',') if v]\n"
      "assert len(frame) == 1600 * 1200 * 3, len(frame)\n"
      "bad = 0\n"
      "for y in range(1200):\n"
      "  level = levels[y % 6]\n"
      "  for x in range(0, 1600, 3):\n"
      "    s = ((y // 6) * 320 + x // 5) * 3\n"
      "    f = (y * 1600 + x) * 3\n"
      "    if any(frame[f + c] != min(255, shot[s + c] * level // 256) for c in range(3)): bad += 1\n"
      "assert bad == 0, '%d pixels differ' % bad\n";
  EXPECT_EQ(run_python(dir, script, "'" + (dir.path() / "s.png").string() + "' '" + frame.string() + "' " + levels), 0);

  const CaptureRun small = RunCaptureIn(dir, "--dir '" + kData + "' --frames 5 --video w.mkv --video-look crt");
  EXPECT_EQ(small.exit_code, 0) << small.err;
  EXPECT_EQ(small.err.rfind(hosts::BeamTooSmallMessage("zeltogram-capture", 200, 200), 0), 0u) << small.err;
  EXPECT_EQ(probe(dir.path() / "w.mkv")["width"], "320");
}

TEST(CaptureVideo, Mp4IsSquarePixelBlocksInTaggedColoursReadyToStream) {
  TempDir dir;
  const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData + "' --frames 700 --video v.mp4 --shot 641:s.png");
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::map<std::string, std::string> stream = probe(dir.path() / "v.mp4");
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["pix_fmt"], "yuv420p");
  EXPECT_EQ(stream["width"], "1600");
  EXPECT_EQ(stream["height"], "1200");
  EXPECT_EQ(stream["sample_aspect_ratio"], "1:1");
  EXPECT_EQ(stream["color_space"], "bt709");
  EXPECT_EQ(stream["color_range"], "tv");
  EXPECT_EQ(stream["nb_read_frames"], "700");
  EXPECT_EQ(stream["r_frame_rate"], kExactRate);
  EXPECT_EQ(stream["avg_frame_rate"], kExactRate);
  // Fast start: the index comes before the frames, so a player can begin at once.
  const std::vector<std::string> boxes = mp4_boxes(dir.path() / "v.mp4");
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);

  // Against the shot scaled 5 x 6 by nearest neighbour: this frame measures 34.5 dB,
  // where a bilinear scale gives 22, a frame off by one 21, and reading the
  // colours with the BT.601 matrix 30.
  const fs::path frame = decode_frame(dir.path() / "v.mp4", 640);
  const std::string script =
      "import math, sys\n"
      "from PIL import Image, ImageChops, ImageStat\n"
      "shot = Image.open(sys.argv[1]).convert('RGB').resize((1600, 1200), Image.NEAREST)\n"
      "frame = Image.frombytes('RGB', (1600, 1200), open(sys.argv[2], 'rb').read())\n"
      "rms = ImageStat.Stat(ImageChops.difference(shot, frame)).rms\n"
      "psnr = 10 * math.log10(255 * 255 / (sum(r * r for r in rms) / 3))\n"
      "assert psnr >= 32, 'PSNR %.2f dB' % psnr\n";
  EXPECT_EQ(run_python(dir, script, "'" + (dir.path() / "s.png").string() + "' '" + frame.string() + "'"), 0);
}

TEST(CaptureVideo, SizeAndExtensionSetThePictureAndItsAspect) {
  struct Case {
    const char* args;
    const char* file;
    const char* codec;
    const char* width;
    const char* height;
    const char* aspect;
  };
  const Case cases[] = {
      {"--video v.mkv --video-size 1600x1200", "v.mkv", "h264", "1600", "1200", "1:1"},
      {"--video v.mp4 --video-size 320x200", "v.mp4", "h264", "320", "200", "5:6"},
      {"--video v.mp4 --video-size 3200x2400", "v.mp4", "h264", "3200", "2400", "1:1"},
      {"--video v.mp4 --video-size 2880x2160", "v.mp4", "h264", "2880", "2160", "1:1"},
      {"--video v.webm --video-size 2880x2160", "v.webm", "vp9", "2880", "2160", "1:1"},
      {"--video v.webm", "v.webm", "vp9", "1600", "1200", "1:1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const CaptureRun run =
        RunCaptureIn(dir, "--dir '" + kData + "' --frames 40 --video-from 31 --video-to 40 " + c.args);
    ASSERT_EQ(run.exit_code, 0) << c.args << ": " << run.err;
    std::map<std::string, std::string> stream = probe(dir.path() / c.file);
    EXPECT_EQ(stream["codec_name"], c.codec) << c.args;
    EXPECT_EQ(stream["width"], c.width) << c.args;
    EXPECT_EQ(stream["height"], c.height) << c.args;
    EXPECT_EQ(stream["sample_aspect_ratio"], c.aspect) << c.args;
    EXPECT_EQ(stream["nb_read_frames"], "10") << c.args;
  }
}

TEST(CaptureVideo, FramesNeverReachedAreReportedAndAVideoWithoutFramesIsNotCreated) {
  struct Case {
    const char* args;
    const char* frames;  // nullptr: no file
    const char* message;
  };
  const Case cases[] = {
      {"--frames 5 --video v.mkv --video-from 10", nullptr,
       "no frame of the video was reached (--video-from 10; the intro ended at frame point 5); v.mkv not written\n"},
      {"--frames 20 --video v.mkv --video-to 30", "20",
       "the intro ended at frame point 20, before --video-to 30; the video ends there\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData + "' " + c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.frames != nullptr) {
      EXPECT_EQ(probe(dir.path() / "v.mkv")["nb_read_frames"], c.frames) << c.args;
    } else {
      EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"stderr.txt", "stdout.txt"})) << c.args;
    }
  }
}

TEST(CaptureVideo, RefusedCommandLinesAre64AndUncreatableFiles73BeforeTheRun) {
  struct Case {
    const char* args;
    int exit_code;
  };
  const Case cases[] = {
      {"--video v.avi", 64},
      {"--video v", 64},
      {"--video v.mp4 --video-size 1280x960", 64},
      {"--video v.mkv --video-size big", 64},
      {"--video v.mkv --video-from 9 --video-to 3", 64},
      {"--video v.mkv --video-from 0", 64},
      {"--video v.mkv --video-to", 64},
      {"--video v.mp4 --video-look scanlines", 64},
      {"--video v.mkv --video-codec vp8", 64},
      {"--video v.webm --video-codec av1", 64},
      // A lossy video's decoded frames are not the ones drawn, so no manifest lists them.
      {"--video v.mp4 --video-manifest m.txt", 64},
      {"--video v.mkv --video-manifest v.mkv", 64},
      {"--video v.mkv --video-manifest missing/m.txt", 73},
      {"--video missing/v.mkv", 73},
      {"--video stdout.txt/v.mp4", 73},  // a file where the folder should be
      {"--video taken.mkv", 73},          // a folder where the file should be
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir.path() / "taken.mkv");
    const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData + "' --frames 10 " + std::string(c.args));
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.args << ": the intro ran";
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"stderr.txt", "stdout.txt", "taken.mkv"})) << c.args;
    EXPECT_TRUE(fs::is_empty(dir.path() / "taken.mkv")) << c.args;
  }
}

// The archival master: lossless AV1 holds the lossless x264 video's frames in less
// room, an MP4 of it keeps the VGA's rate exact, and each manifest lists the frames
// as ffmpeg decodes them. Few frames: libaom is slow.
TEST(CaptureVideo, TheAv1MasterHoldsTheLosslessFramesInLessRoomAndItsManifestListsThem) {
  TempDir dir;
  const std::string range = " --frames 700 --video-from 600 --video-to 629";
  const CaptureRun x264 = RunCaptureIn(dir, "--dir '" + kData + "'" + range + " --video x.mkv --video-manifest x.txt");
  ASSERT_EQ(x264.exit_code, 0) << x264.err;
  const CaptureRun av1 = RunCaptureIn(
      dir, "--dir '" + kData + "'" + range + " --video a.mp4 --video-codec av1 --video-manifest a.txt");
  ASSERT_EQ(av1.exit_code, 0) << av1.err;
  const CaptureRun mkv = RunCaptureIn(dir, "--dir '" + kData + "' --frames 700 --video-from 600 --video-to 609 "
                                           "--video a.mkv --video-codec av1");
  ASSERT_EQ(mkv.exit_code, 0) << mkv.err;

  auto frame_sums = [&](const std::string& file) {
    shell("cd '" + dir.path().string() + "' && ffmpeg -v error -i " + file +
          " -f framemd5 -pix_fmt rgb24 - | grep -v '^#' | sed 's/.*, //' >" + file + ".sums");
    return ReadFile(dir.path() / (file + ".sums"));
  };
  const std::string sums = frame_sums("x.mkv");
  ASSERT_EQ(std::count(sums.begin(), sums.end(), '\n'), 30);
  EXPECT_EQ(frame_sums("a.mp4"), sums);
  EXPECT_EQ(frame_sums("a.mkv"), sums.substr(0, 33 * 10));
  EXPECT_LE(fs::file_size(dir.path() / "a.mp4"), fs::file_size(dir.path() / "x.mkv") * 7 / 10);

  const auto stream = probe(dir.path() / "a.mp4");
  EXPECT_EQ(stream.at("codec_name"), "av1");
  EXPECT_EQ(stream.at("r_frame_rate"), kExactRate);
  EXPECT_EQ(stream.at("avg_frame_rate"), kExactRate);
  EXPECT_EQ(stream.at("nb_read_frames"), "30");

  for (const char* manifest : {"x.txt", "a.txt"}) {
    const std::string text = ReadFile(dir.path() / manifest);
    for (const std::string& line : {std::string("tool=zeltogram-capture ") + ZG_VERSION, std::string("frames=30"),
                                   std::string("rate=125875/1796"), std::string("size=320x200"),
                                   std::string("pixel_aspect=5:6")}) {
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << manifest << " lacks " << line << ":\n" << text;
    }
    ASSERT_GE(text.size(), sums.size());
    EXPECT_EQ(text.substr(text.size() - sums.size()), sums) << manifest;
  }
}

TEST(CaptureVideo, AWriteThatFailsDuringTheRunIs74WithNothingUnderTheName) {
  // Ways for the disk to say no half-way: a file size limit, a name that leads to
  // /dev/full (for MP4 its header already fails), and a file system that fills up
  // (a small tmpfs in a mount namespace of the test's own, where the machine allows
  // one; the last case, so a skip leaves the others checked).
  struct Case {
    const char* what;
    const char* video;
    const char* wrapper;  // runs the capture tool, given as $@, beside folder out/
    const char* left;     // what out/ holds afterwards
  };
  const Case cases[] = {
      {"a file size limit", "out/v.mkv",
       "(trap '' XFSZ; ulimit -f 128; exec \"$@\"); code=$?; ls -A out >listing.txt; exit $code", ""},
      {"a link to /dev/full", "out/v.mp4",
       "ln -s /dev/full out/v.mp4; \"$@\"; code=$?; { ls -A out; readlink out/v.mp4; } >listing.txt; exit $code",
       "v.mp4\n/dev/full\n"},
      {"a full file system", "out/v.mkv",
       "unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs out || exit 99; \"$@\"; code=$?; "
       "ls -A out >listing.txt; exit $code' sh \"$@\"",
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "wrapper.sh") << "#!/bin/sh\n" << c.wrapper << "\n";
    fs::permissions(dir.path() / "wrapper.sh", fs::perms::owner_all);
    const CaptureRun run = RunCaptureIn(
        dir,
        "'" + testing_support::kCaptureBinary.string() + "' --dir '" + kData + "' --frames 400 --video " + c.video,
        dir.path() / "wrapper.sh");
    if (run.exit_code == 99) GTEST_SKIP() << "no mount namespace here for " << c.what << ": " << run.err;
    EXPECT_EQ(run.exit_code, 74) << c.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.video), std::string::npos) << run.err;
    EXPECT_EQ(run.out, testing_support::kClosingLines) << c.what << ": the intro runs to its end";
    EXPECT_EQ(ReadFile(dir.path() / "listing.txt"), c.left) << c.what << ": no video and no temporary file";
  }
}

TEST(CaptureVideo, ATerminalWatchesTheProgressLineChange) {
  if (shell("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1) to give the tool a terminal";
  TempDir dir;
  const std::string command = "cd '" + dir.path().string() + "' && script -qec \"'" +
                              testing_support::kCaptureBinary.string() + "' --dir '" + kData +
                              "' --frames 700 --video v.mkv\" /dev/null >typescript.txt 2>&1";
  ASSERT_EQ(shell(command), 0);
  const std::string screen = ReadFile(dir.path() / "typescript.txt");
  EXPECT_NE(screen.find("\rzeltogram-capture: v.mkv: 1 of 700 frames"), std::string::npos) << screen;
  EXPECT_NE(screen.find("v.mkv: 700 frames, 9.99 s of video"), std::string::npos) << screen;
}

TEST(CaptureVideo, FfmpegIsLoadedForAVideoAlone) {
  // The executables need none of FFmpeg's libraries, not even through another
  // library; the video module needs them all, and a run maps them only for --video.
  const fs::path bin = fs::path(ZG_BINARY_DIR) / "bin";
  const fs::path module = ZG_VIDEO_MODULE_FILE;
  auto ldd_names = [](const fs::path& file, const char* library) {
    return shell("ldd '" + file.string() + "' | grep -q '" + library + "'") == 0;
  };
  for (const char* library : {"libavformat", "libavcodec", "libswscale", "libavutil", "libx264", "libvpx"}) {
    EXPECT_FALSE(ldd_names(bin / "zeltogram-capture", library)) << library;
    if (fs::exists(bin / "zeltogram")) {
      EXPECT_FALSE(ldd_names(bin / "zeltogram", library)) << library;
    }
  }
  for (const char* library : {"libavformat", "libavcodec", "libswscale", "libavutil"}) {
    EXPECT_TRUE(ldd_names(module, library)) << library;
  }
  // The dynamic loader names each library it opens.
  struct Case {
    const char* args;
    bool maps_ffmpeg;
  };
  for (const Case& c : {Case{"--frames 3 --shot 2:s.png --gif g.gif --text t.txt", false},
                        Case{"--frames 3 --video v.mkv", true}}) {
    TempDir dir;
    const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData + "' " + c.args, tool_with(dir, "LD_DEBUG=files"));
    EXPECT_EQ(run.exit_code, 0) << c.args;
    EXPECT_EQ(run.err.find("libavcodec") != std::string::npos, c.maps_ffmpeg) << c.args;
  }
}

TEST(CaptureVideo, WithoutTheModuleOrItsLibrariesAVideoIs69InOneLine) {
  // The module named by ZELTOGRAM_VIDEO_MODULE: missing, not a library, a library
  // that needs one that is not there (built here), one that is no video module.
  TempDir built;
  const std::string lib = testing_support::ShellQuote(built.path());
  ASSERT_EQ(shell("cd " + lib + " && echo 'int f(void) { return 1; }' >f.c && cc -shared -fPIC -o libgone.so f.c && "
                  "cc -shared -fPIC -o needs-gone.so f.c -L. -Wl,--no-as-needed -lgone && rm libgone.so && "
                  "cc -shared -fPIC -o other.so f.c && echo text >text.so && head -c 20480 " +
                  testing_support::ShellQuote(ZG_VIDEO_MODULE_FILE) + " >cut.so"),
            0);
  struct Case {
    const char* what;
    std::string module;
    const char* says;
  };
  const Case cases[] = {
      {"no module", (built.path() / "missing.so").string(), "No such file"},
      {"not a library", (built.path() / "text.so").string(), "text.so"},
      {"a library missing", (built.path() / "needs-gone.so").string(), "libgone.so"},
      {"another library", (built.path() / "other.so").string(), "is not it"},
      // A broken install: the real module cut to 20 KB would fault inside the loader.
      {"the module cut short", (built.path() / "cut.so").string(), "cut.so is cut short"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path tool = tool_with(built, "ZELTOGRAM_VIDEO_MODULE=" + c.module);
    const CaptureRun run = RunCaptureIn(dir, "--dir '" + kData + "' --frames 10 --video v.mkv --shot 5:s.png", tool);
    EXPECT_EQ(run.exit_code, 69) << c.what;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.what << ": the intro ran";
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"stderr.txt", "stdout.txt"})) << c.what;
    // Everything but the video still works without it.
    const CaptureRun shot = RunCaptureIn(dir, "--dir '" + kData + "' --frames 10 --shot 5:s.png", tool);
    EXPECT_EQ(shot.exit_code, 0) << c.what << ": " << shot.err;
    EXPECT_TRUE(fs::exists(dir.path() / "s.png")) << c.what;
  }
}

TEST(CaptureVideo, AVideoSiteRateShowsTheFrameOnScreenAtEachMoment) {
  // 700 frames of the VGA last 9.988 s; at 60 a second that time holds 600 frames
  // (the last at 9.983 s), at 50 500 and at 30 300. Frame k shows the VGA frame on
  // screen at k / rate seconds: frame k * 125875 / (1796 * rate), rounded down.
  TempDir dir;
  const CaptureRun vga = RunCaptureIn(dir, "--dir '" + kData + "' --frames 700 --video vga.mkv");
  ASSERT_EQ(vga.exit_code, 0) << vga.err;
  auto frame_sums = [&](const std::string& file) {
    shell("cd '" + dir.path().string() + "' && ffmpeg -v error -i " + file +
          " -f framemd5 -pix_fmt rgb24 - | grep -v '^#' | sed 's/.*, //' >" + file + ".sums");
    std::vector<std::string> sums;
    std::istringstream lines(ReadFile(dir.path() / (file + ".sums")));
    for (std::string line; std::getline(lines, line);) sums.push_back(line);
    return sums;
  };
  const std::vector<std::string> vga_sums = frame_sums("vga.mkv");
  ASSERT_EQ(vga_sums.size(), 700u);
  struct Case {
    int rate;
    std::size_t frames;
  };
  for (const Case& c : {Case{60, 600}, Case{50, 500}, Case{30, 300}}) {
    const std::string rate = std::to_string(c.rate);
    const CaptureRun run =
        RunCaptureIn(dir, "--dir '" + kData + "' --frames 700 --video-rate " + rate + " --video v" + rate + ".mkv");
    ASSERT_EQ(run.exit_code, 0) << rate << ": " << run.err;
    EXPECT_NE(run.err.find("v" + rate + ".mkv: " + std::to_string(c.frames) + " frames at " + rate +
                           " a second (700 of the intro)"),
              std::string::npos)
        << run.err;
    const std::vector<std::string> sums = frame_sums("v" + rate + ".mkv");
    ASSERT_EQ(sums.size(), c.frames) << rate;
    for (std::size_t k = 0; k < sums.size(); ++k) {
      const std::size_t shown = k * 125875 / (1796 * static_cast<std::size_t>(c.rate));
      ASSERT_EQ(sums[k], vga_sums[shown]) << rate << ": frame " << k << " should be the VGA's " << shown;
    }
    // The tag a video site reads, and the same length as at the VGA's rate.
    const CaptureRun mp4 = RunCaptureIn(dir, "--dir '" + kData + "' --frames 700 --video-size 320x200 --video-rate " +
                                                 rate + " --video v" + rate + ".mp4");
    ASSERT_EQ(mp4.exit_code, 0) << rate << ": " << mp4.err;
    std::map<std::string, std::string> stream = probe(dir.path() / ("v" + rate + ".mp4"));
    EXPECT_EQ(stream["r_frame_rate"], rate + "/1");
    EXPECT_EQ(stream["avg_frame_rate"], rate + "/1");
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(c.frames));
    const double seconds = std::stod(stream["duration"]);
    EXPECT_NEAR(seconds, 700 * 1796.0 / 125875, 1.0 / c.rate) << rate;
  }
}

TEST(CaptureVideo, FourKSizesAreWholeBlocksOrSharp) {
  // Frame 641 of lossless videos: at 3200x2400 every VGA pixel a 10 x 12 block of
  // the shot's colour; at 2880x2160 9 columns each, and each row one of the shot's
  // rows at 9 to a column or, where two rows meet, a blend that lies between them,
  // in order down the picture.
  TempDir dir;
  const CaptureRun run = RunCaptureIn(
      dir, "--dir '" + kData + "' --frames 641 --shot 641:s.png --video-from 641 --video a.mkv --video-size 3200x2400");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const CaptureRun sharp =
      RunCaptureIn(dir, "--dir '" + kData + "' --frames 641 --video-from 641 --video b.mkv --video-size 2880x2160");
  ASSERT_EQ(sharp.exit_code, 0) << sharp.err;
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "shot = Image.open(sys.argv[1]).convert('RGB')\n"
      "blocks = open(sys.argv[2], 'rb').read()\n"
      "assert blocks == shot.resize((3200, 2400), Image.NEAREST).tobytes(), '3200x2400 is not 10 x 12 blocks'\n"
      "wide = shot.resize((2880, 200), Image.NEAREST).tobytes()\n"
      "rows = [wide[r * 8640:(r + 1) * 8640] for r in range(200)]\n"
      "frame = open(sys.argv[3], 'rb').read()\n"
      "assert len(frame) == 2880 * 2160 * 3, len(frame)\n"
      "at, blends = 0, 0\n"
      "for j in range(2160):\n"
      "    row = frame[j * 8640:(j + 1) * 8640]\n"
      "    same = [r for r in range(at, min(at + 3, 200)) if rows[r] == row]\n"
      "    if same:\n"
      "        at = same[-1]\n"
      "        continue\n"
      "    a, b = rows[at], rows[min(at + 1, 199)]\n"
      "    assert all(min(x, y) <= v <= max(x, y) for v, x, y in zip(row, a, b)), 'row %d is no blend' % j\n"
      "    blends += 1\n"
      "assert rows[at] == rows[199], 'the rows end at %d' % at\n"
      "assert blends <= 199, '%d blended rows' % blends\n";
  EXPECT_EQ(run_python(dir, script,
                       "'" + (dir.path() / "s.png").string() + "' '" + decode_frame(dir.path() / "a.mkv", 0).string() +
                           "' '" + decode_frame(dir.path() / "b.mkv", 0).string() + "'"),
            0);
}

}  // namespace
