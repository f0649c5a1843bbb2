// What zeltogram-capture does when its outputs cannot be written: the exit code of
// its rule, and under each name a whole file or nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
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
using testing_support::TempDir;

// EX_CANTCREAT and EX_IOERR of sysexits.h: the first for a name that cannot be opened before the
// run, the second for a write that fails once it is under way.
constexpr int kCannotCreate = 73;
constexpr int kWriteFailed = 74;

// One way of writing a file. The kind labels failures and ends the file names; args builds the
// options around a name that is already quoted for the shell. The lambdas below capture nothing,
// so they convert to this plain function pointer.
struct Output {
  const char* kind;
  std::string (*args)(const std::string& file);
};

// Each output with what it takes to get one frame into it in a 30-frame run.
const Output kOutputs[] = {
    {"shot", [](const std::string& f) { return "--shot 5:" + f; }},
    {"gif", [](const std::string& f) { return "--gif " + f + " --gif-to 20"; }},
    {"text", [](const std::string& f) { return "--text " + f; }},
};

// Runs 30 frames with one output and the stats. The single quotes protect spaces in the name, but
// a quote inside it would end them early.
CaptureRun run_with(const TempDir& dir, const Output& output, const std::string& file) {
  return RunCaptureIn(dir, "--dir '" + testing_support::kDataDir.string() + "' --frames 30 --stats " +
                               output.args("'" + file + "'"));
}

// The names directly in the folder, hidden ones included, without descending into subfolders.
// Being a set, it compares equal whatever order the directory gives.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The stats share standard error with the messages and are told apart by their equals sign, so a
// message that contains one would be dropped as well.
std::vector<std::string> lines_without_stats(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.find('=') == std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(CaptureOutputs, AFileInAMissingFolderStopsTheRunBeforeItStarts) {
  for (const Output& output : kOutputs) {
    TempDir dir;
    const CaptureRun run = run_with(dir, output, "missing/out");
    EXPECT_EQ(run.exit_code, kCannotCreate) << output.kind;
    EXPECT_EQ(run.out, "") << output.kind << ": the intro ran";
    EXPECT_EQ(lines_without_stats(run.err), std::vector<std::string>{
                                                "zeltogram-capture: cannot create missing/out: No such file or directory"})
        << output.kind;
    // Just the two files that hold the run's own output and errors: neither the output nor its
    // missing folder has been made.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"stdout.txt", "stderr.txt"})) << output.kind;
  }
}

TEST(CaptureOutputs, ADeviceThatTakesNothingFailsTheWriteAfterTheRun) {
  for (const Output& output : kOutputs) {
    TempDir dir;
    const CaptureRun run = run_with(dir, output, "/dev/full");
    EXPECT_EQ(run.exit_code, kWriteFailed) << output.kind;
    EXPECT_EQ(run.out, testing_support::kClosingLines) << output.kind;
    // The process exits with 74 while the stats line still says 0, so the two codes are kept
    // apart. Looking with count first turns a missing entry into a failed comparison instead of an
    // exception.
    EXPECT_EQ(run.stats.count("exit") ? run.stats.at("exit") : "", "0") << output.kind << ": --stats gives the program's own code";
    EXPECT_EQ(lines_without_stats(run.err),
              std::vector<std::string>{"zeltogram-capture: cannot write /dev/full: No space left on device"})
        << output.kind;
    // Writing to a temporary file and renaming it over the name would put a regular file where the
    // device was, so the device has to be still there.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << output.kind << ": /dev/full was replaced";
  }
}

// A tmpfs of its own, filled to the last page, on a folder of the test's: files can
// still be made there, but nothing written into them. Mounted in a mount namespace
// of this process, so it goes with the process whatever happens to the test.
class FullFileSystem : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.path() / "full";
    fs::create_directory(folder_);
    // The order matters. The process first gets its own mount namespace, then makes all mounts in
    // it private, as a shared root would pass the new mount on to the system; only then is the
    // tmpfs mounted. The tool, as a child process, inherits the namespace and sees the same
    // folder.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (it takes root, or CAP_SYS_ADMIN): " << std::strerror(errno);
    }
    mounted_ = true;
  }
  // Runs after a skip too, so it detaches only what SetUp did mount, and it does so before dir_ is
  // destroyed. MNT_DETACH works even if something still has a file open there.
  void TearDown() override {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  // Fills the file system: after this no byte can be written, but a file can be made.
  void Fill() {
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::string page(4096, 'x');
    // Each page is flushed at once, so an error shows on the page that no longer fits and ends the
    // loop. With 256 KB that comes after at most 64 pages.
    while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
    }
  }

  // This folder lies outside the small tmpfs, so the run's standard output and error still have
  // room when folder_ is full.
  TempDir dir_;
  fs::path folder_;
  bool mounted_ = false;
};

TEST_F(FullFileSystem, AFailedWriteLeavesTheNameAsItWas) {
  for (const Output& output : kOutputs) {
    for (const bool existing : {false, true}) {
      const std::string name = std::string("out.") + output.kind;
      // Removes what the previous pass left, its filler above all, so that there is room again for
      // the older file.
      for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
      // Has to come before Fill: afterwards the file could be made but its text could not be
      // written.
      if (existing) std::ofstream(folder_ / name) << "an older file\n";
      Fill();
      const std::string where = std::string(output.kind) + (existing ? " over a file" : " as a new file");
      const CaptureRun run = run_with(dir_, output, (folder_ / name).string());
      EXPECT_EQ(run.exit_code, kWriteFailed) << where;
      EXPECT_EQ(run.out, testing_support::kClosingLines) << where;
      EXPECT_EQ(lines_without_stats(run.err),
                std::vector<std::string>{"zeltogram-capture: cannot write " + (folder_ / name).string() +
                                         ": No space left on device"})
          << where;
      std::set<std::string> expected = {"filler"};
      // The old file must survive by name and, as checked below, by content; with no old file the
      // filler stands alone.
      if (existing) expected.insert(name);
      EXPECT_EQ(names_in(folder_), expected) << where << ": a partial or temporary file is left";
      if (existing) {
        EXPECT_EQ(ReadFile(folder_ / name), "an older file\n") << where;
      }
    }
  }
}

TEST_F(FullFileSystem, WithRoomEnoughEachOutputIsWhole) {
  // The same folder with room: the check above fails for want of space, not of
  // something else. PIL reads each file to its end.
  for (const Output& output : kOutputs) {
    const std::string name = std::string("out.") + output.kind;
    const CaptureRun run = run_with(dir_, output, (folder_ / name).string());
    EXPECT_EQ(run.exit_code, 0) << output.kind << ": " << run.err;
    // Fill is not called in this test, so the output is the only entry, which also shows that no
    // temporary file outlives a successful write.
    EXPECT_EQ(names_in(folder_), std::set<std::string>{name}) << output.kind;
    if (std::string(output.kind) == "text") {
      EXPECT_EQ(ReadFile(folder_ / name), testing_support::kClosingLines + std::string(23, '\n'));
    } else {
      // Seeking returns None, so the expression goes on to load each frame; a PNG without a frame
      // count is read as one frame.
      const std::string check = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                "[im.seek(i) or im.load() for i in range(getattr(im, 'n_frames', 1))]\" '" +
                                (folder_ / name).string() + "'";
      EXPECT_EQ(std::system(check.c_str()), 0) << output.kind;
    }
    // The next output expects to find only its own name in the folder.
    fs::remove(folder_ / name);
  }
}

}  // namespace

namespace {

TEST(CaptureOutputs, ANameOfStandardOutputIsWrittenStraightToIt) {
  // Whatever standard output is: the bytes go after what the intro wrote there,
  // and nothing is made or renamed beside the name.
  const std::string text_screen = std::string(testing_support::kClosingLines) + std::string(23, '\n');
  // Every case sends its output to got.txt, directly or through cat, so one comparison serves them
  // all.
  struct Case {
    const char* what;
    const char* command;  // capture runs the tool with --dir and --frames 30
    const char* expected;  // what got.txt holds: "closing" and "text" stand for those lines
  };
  const Case cases[] = {
      {"--text /dev/stdout into a pipe", "capture --text /dev/stdout | cat >got.txt", "closing+text"},
      {"--text /dev/stdout into a file", "capture --text /dev/stdout >got.txt", "closing+text"},
      {"--text /dev/fd/1 into a file opened to append", "echo first >got.txt; capture --text /dev/fd/1 >>got.txt",
       "first+closing+text"},
      {"a link to /dev/stdout", "ln -s /dev/stdout link.txt; capture --text link.txt >got.txt", "closing+text"},
      {"--shot to /dev/stdout before the closing lines", "capture --shot 5:/dev/stdout >got.txt", "png+closing"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The script needs bash: PIPESTATUS[0] is the exit code of the first command in the last
    // pipeline, thus of the tool and not of cat. The wrapper keeps standard error in err.txt, away
    // from the bytes under test.
    std::ofstream(dir.path() / "run.sh") << "capture() { " << testing_support::ShellQuote(testing_support::kCaptureBinary)
                                          << " --dir " << testing_support::ShellQuote(testing_support::kDataDir)
                                          << " --frames 30 \"$@\" 2>err.txt; }\n"
                                          << c.command << "\necho ${PIPESTATUS[0]} >code.txt\n";
    testing_support::RunShell("cd " + testing_support::ShellQuote(dir.path()) + " && bash run.sh");
    EXPECT_EQ(ReadFile(dir.path() / "code.txt"), "0\n") << c.what << ": " << ReadFile(dir.path() / "err.txt");
    const std::string got = ReadFile(dir.path() / "got.txt");
    const std::string expected = c.expected;
    if (expected == "png+closing") {
      // A search from the end that may only start at position 0 tests the beginning: the PNG
      // signature must be the very first bytes.
      EXPECT_EQ(got.rfind("\x89PNG\r\n\x1a\n", 0), 0u) << c.what;
      // The last PNG chunk, IEND with its checksum, must touch the closing lines, so nothing is
      // lost or added between the image and the text.
      EXPECT_TRUE(got.ends_with(std::string("IEND\xae\x42\x60\x82") + testing_support::kClosingLines)) << c.what;
    } else {
      std::string want = expected.starts_with("first+") ? "first\n" : "";
      // The closing lines appear twice: once as the intro prints them, and once as the top of the
      // text screen that --text writes after it.
      want += testing_support::kClosingLines + text_screen;
      EXPECT_EQ(got, want) << c.what;
    }
    for (const std::string& name : names_in(dir.path())) {
      // A leading dot is what gives a temporary file away here; the script's own files have none.
      EXPECT_NE(name.front(), '.') << c.what << ": a temporary file " << name;
    }
  }
}

TEST(CaptureOutputs, TwoOutputsUnderOneNameAreRefusedBeforeTheRun) {
  // The pairs differ in spelling but lead to one place, through ./, a detour by a folder, a link,
  // or two names of standard output, so comparing the text of the names would not be enough. The
  // last three repeat one option, and there even different names are refused.
  const char* const cases[] = {
      "--shot 3:x --gif x",
      "--shot 3:x --shot 5:x",
      "--text t --gif ./t",
      "--text t --shot 1:sub/../t",
      "--text link --gif target",  // link leads to target
      "--text /dev/stdout --gif /dev/fd/1",
      "--gif a.gif --gif b.gif",
      "--text a --text b",
      "--video a.mkv --video b.mkv",
  };
  for (const char* args : cases) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    // The link points at a file that does not exist yet, so the clash has to be found by following
    // the link and not by comparing two existing files.
    fs::create_symlink("target", dir.path() / "link");
    const CaptureRun run =
        RunCaptureIn(dir, "--dir '" + testing_support::kDataDir.string() + "' --frames 30 " + std::string(args));
    EXPECT_EQ(run.exit_code, 64) << args;
    EXPECT_EQ(run.out, "") << args << ": the intro ran";
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args << ": " << run.err;
    // Only what the test set up and the two captured streams: the refusal comes before any output
    // is created, and the link's target is still absent.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"link", "stderr.txt", "stdout.txt", "sub"})) << args;
  }
}

}  // namespace
