/*
 * Drives file operations through platform::File variables and checks the outcome of each through
 * the pending result that platform::IOResult hands over and clears. The fixture gives each test a
 * temporary folder as current directory, so the names opened are relative to it. Special files,
 * handle limits and the end of a program are tried one by one, while run_script turns a list of
 * steps into a text trace, so that a file on disk and the same bytes served from memory can be
 * compared line by line. Open files, served names and the pending result belong to the platform,
 * not to a test, which is why the fixture resets them.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"
#include "irregular_files.h"
#include "test_dir.h"

namespace {

using platform::File;

class DosFileTest : public ::testing::Test {
 protected:
  // Each byte of ten.bin equals its own offset, so a value read back tells where the read began.
  // The current directory is set last, once the folder holds what the tests open.
  void SetUp() override {
    platform::PowerOn();
    dir_.Write("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    std::filesystem::create_directory(dir_.path() / "folder.gfx");
    platform::SetCurrentDirectory(dir_.path().string());
  }
  // Runs before dir_ is destroyed, so files are closed and the current directory has moved on
  // while the folder still exists. Served names are dropped too, or one called ten.bin would hide
  // the next test's file.
  void TearDown() override {
    platform::CloseAllFiles();
    platform::ForgetMemoryFiles();
    platform::SetCurrentDirectory(".");
  }
  testing_support::TempDir dir_;
};

TEST_F(DosFileTest, ReadsSeeksAndTellsTheEnd) {
  File f;
  platform::OpenFile(f, "ten.bin");
  ASSERT_EQ(platform::IOResult(), 0);
  EXPECT_EQ(platform::FileSize(f), 10);
  unsigned char buf[4] = {};
  platform::ReadFile(f, buf, 4);
  EXPECT_EQ(buf[3], 3);
  platform::SeekFile(f, 8);
  EXPECT_FALSE(platform::AtEndOfFile(f));
  // Starts at a value no read of four bytes can give, so a count left unwritten would show. From
  // offset 8 of 10 just two bytes remain.
  std::uint16_t got = 99;
  platform::ReadFile(f, buf, 4, &got);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(platform::IOResult(), 0);  // a short read with a count is no error
  EXPECT_TRUE(platform::AtEndOfFile(f));
  platform::CloseFile(f);
  EXPECT_EQ(platform::IOResult(), 0);
  EXPECT_EQ(platform::OpenFileCount(), 0);
}

// Each operation has its own local File, gone by the time the code is looked at: the pending
// result outlives the variable that caused it.
TEST_F(DosFileTest, PendingResultCodes) {
  struct Case {
    const char* what;
    void (*op)();
    int code;
  };
  static const Case cases[] = {
      {"missing file", [] { File f; platform::OpenFile(f, "none.bin"); }, 2},
      {"missing folder", [] { File f; platform::OpenFile(f, "none/x.bin"); }, 3},
      {"a folder", [] { File f; platform::OpenFile(f, "folder.gfx"); }, 5},
      {"empty name", [] { File f; platform::OpenFile(f, ""); }, 2},
      {"short fixed read",
       [] {
         File f;
         platform::OpenFile(f, "ten.bin");
         unsigned char buf[11];
         platform::ReadFile(f, buf, 11);
       },
       100},
      {"read of a closed file", [] { File f; unsigned char b; platform::ReadFile(f, &b, 1); }, 103},
      {"close of a closed file", [] { File f; platform::CloseFile(f); }, 103},
      {"seek of a closed file", [] { File f; platform::SeekFile(f, 0); }, 103},
  };
  for (const Case& c : cases) {
    c.op();
    EXPECT_EQ(platform::IOResult(), c.code) << c.what;
    EXPECT_EQ(platform::IOResult(), 0) << c.what << ": reading the result clears it";
    // The short read leaves ten.bin open, and its File is out of reach here, so everything is
    // closed before the next case.
    platform::CloseAllFiles();
  }
}

TEST_F(DosFileTest, ALaterFailureOverwritesASuccessLeavesItAlone) {
  File f;
  platform::CloseFile(f);      // 103
  platform::OpenFile(f, "x");  // 2
  platform::OpenFile(f, "ten.bin");
  // Asked for once, at the end, because asking in between would clear the code. 103 has given way
  // to 2, and the good open of ten.bin has not reset it to 0.
  EXPECT_EQ(platform::IOResult(), 2);
}

TEST_F(DosFileTest, NamesThatAreNotRegularFilesAreRefusedUnopened) {
  for (const testing_support::SpecialFile& special : testing_support::kSpecialFiles) {
    // The kind's number makes the name, so two table entries of one kind would collide on the same
    // path.
    const std::string name = std::string("odd-") + std::to_string(static_cast<int>(special.kind));
    const std::filesystem::path path = dir_.path() / name;
    ASSERT_TRUE(testing_support::MakeSpecial(special.kind, path)) << special.what;
    // An open that waits for a writer is let go, and the watch remembers it.
    std::optional<testing_support::FifoReaderWatch> watch;
    // Has to come after the FIFO is made and before the open, as the watch must already be in
    // place while OpenFile runs.
    if (special.kind == testing_support::SpecialKind::kFifo) watch.emplace(path);
    File f;
    platform::OpenFile(f, name);
    EXPECT_EQ(platform::IOResult(), platform::kDosAccessDenied) << special.what;
    EXPECT_EQ(f.handle, 0) << special.what;
    EXPECT_EQ(platform::OpenFileCount(), 0) << special.what;
    if (watch) {
      EXPECT_FALSE(watch->SawReader()) << special.what << " was opened for reading";
    }
  }
}

// A script of operations on one file variable, run on a file on disk and on the
// same bytes served from memory: both must leave the same trace.
enum class Op { kRead, kCountedRead, kSeek, kSize, kAtEnd, kClose, kReopen };
// For reads arg is the number of bytes wanted, for a seek the offset; the other operations ignore
// it.
struct Step {
  Op op;
  int arg = 0;
};

// The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// 1792 + 1, which is 1 once cut to eight bits. A read that lands a whole block off therefore gives
// different bytes.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

// Asks for the result after the open and after each step, so a code appears on the line of the
// step that caused it and does not leak into the next. The file's name stays out of the trace,
// otherwise disk and memory could never match.
std::vector<std::string> run_script(const std::string& name, const std::vector<Step>& steps) {
  std::vector<std::string> trace;
  File f;
  platform::OpenFile(f, name);
  trace.push_back("open io=" + std::to_string(platform::IOResult()));
  for (const Step& step : steps) {
    std::string line;
    switch (step.op) {
      case Op::kRead:
      case Op::kCountedRead: {
        // The 0xEE filling makes untouched bytes recognisable: if a read of 4 delivers 2, the last
        // three of the five bytes still hold it. The count is cut to 16 bits below, so a step must
        // not ask for more than 65535.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(step.arg) + 1, 0xEE);
        std::uint16_t got = 0;
        platform::ReadFile(f, buffer.data(), static_cast<std::uint16_t>(step.arg),
                           step.op == Op::kCountedRead ? &got : nullptr);
        // Every byte of the buffer, the one behind the count included, which no read may touch.
        const std::uint64_t sum = std::accumulate(buffer.begin(), buffer.end(), std::uint64_t{0},
                                                  [](std::uint64_t s, std::uint8_t b) { return s * 31 + b; });
        line = "read " + std::to_string(step.arg) + " got=" + std::to_string(got) + " bytes=" + std::to_string(sum);
        break;
      }
      case Op::kSeek: platform::SeekFile(f, step.arg); line = "seek " + std::to_string(step.arg); break;
      case Op::kSize: line = "size=" + std::to_string(platform::FileSize(f)); break;
      case Op::kAtEnd: line = std::string("end=") + (platform::AtEndOfFile(f) ? "yes" : "no"); break;
      case Op::kClose: platform::CloseFile(f); line = "close"; break;
      // Opens the variable again without closing it first; the open count in the trace tells what
      // became of the earlier handle.
      case Op::kReopen: platform::OpenFile(f, name); line = "reopen"; break;
    }
    trace.push_back(line + " io=" + std::to_string(platform::IOResult()) +
                    " open=" + std::to_string(platform::OpenFileCount()));
  }
  platform::CloseAllFiles();
  return trace;
}

TEST_F(DosFileTest, AFileServedFromMemoryBehavesAsTheSameFileOnDisk) {
  struct Script {
    const char* what;
    std::size_t size;
    std::vector<Step> steps;
  };
  // In the 70000-byte script the first two blocks, from 128, end at 65662, so the third finds 4338
  // bytes and comes back short. The last fixed read, 769 bytes from 69231, ends exactly at 70000.
  const std::vector<Script> scripts = {
      {"reads to the end and past it", 10,
       {{Op::kAtEnd}, {Op::kRead, 4}, {Op::kCountedRead, 4}, {Op::kCountedRead, 4}, {Op::kAtEnd},
        {Op::kRead, 1}, {Op::kCountedRead, 1}, {Op::kSize}}},
      {"a fixed read cut short", 10, {{Op::kRead, 3}, {Op::kRead, 11}, {Op::kAtEnd}, {Op::kRead, 0}}},
      {"seeks inside, to the end, past it and before the start", 10,
       {{Op::kSeek, 9}, {Op::kAtEnd}, {Op::kSeek, 8}, {Op::kAtEnd}, {Op::kCountedRead, 4}, {Op::kSeek, 10}, {Op::kAtEnd}, {Op::kSeek, 50},
        {Op::kAtEnd}, {Op::kCountedRead, 1}, {Op::kSize}, {Op::kSeek, -1}, {Op::kSeek, 2}, {Op::kRead, 8},
        {Op::kAtEnd}}},
      {"an empty file", 0,
       {{Op::kAtEnd}, {Op::kSize}, {Op::kRead, 0}, {Op::kRead, 1}, {Op::kCountedRead, 3}, {Op::kSeek, 5},
        {Op::kAtEnd}}},
      {"blocks of 32767 bytes", 70000,
       {{Op::kSize}, {Op::kSeek, 128}, {Op::kCountedRead, 32767}, {Op::kAtEnd}, {Op::kCountedRead, 32767},
        {Op::kCountedRead, 32767}, {Op::kAtEnd}, {Op::kSeek, 69231}, {Op::kRead, 769}, {Op::kAtEnd}}},
      {"reopened, then closed twice", 10,
       {{Op::kRead, 6}, {Op::kReopen}, {Op::kRead, 6}, {Op::kClose}, {Op::kClose}, {Op::kRead, 1},
        {Op::kCountedRead, 1}, {Op::kSeek, 0}, {Op::kSize}, {Op::kAtEnd}}},
  };
  for (const Script& script : scripts) {
    const std::vector<std::uint8_t> bytes = counting(script.size);
    dir_.Write("disk.bin", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    platform::ServeFromMemory("memory.bin", bytes);
    const std::vector<std::string> disk = run_script("disk.bin", script.steps);
    EXPECT_EQ(run_script("memory.bin", script.steps), disk) << script.what;
    // Two traces that both failed to open would be equal as well, so the disk file must have
    // opened.
    EXPECT_EQ(disk.front(), "open io=0") << script.what;
  }
}

TEST_F(DosFileTest, AServedNameHidesTheFolderUntilWithdrawn) {
  const std::vector<std::uint8_t> bytes = {42, 43};
  platform::ServeFromMemory("ten.bin", bytes);
  platform::ServeFromMemory("absent.bin", bytes);
  File f;
  platform::OpenFile(f, "ten.bin");
  EXPECT_EQ(platform::FileSize(f), 2);
  File g;
  platform::OpenFile(g, "absent.bin");
  // Covers both opens, since a failure of the first would still be pending.
  EXPECT_EQ(platform::IOResult(), 0);
  platform::CloseAllFiles();

  // With the names withdrawn, ten.bin is the 10-byte disk file again instead of the 2 served
  // bytes, and absent.bin, which was never on disk, is not found.
  platform::ForgetMemoryFiles();
  platform::OpenFile(f, "ten.bin");
  EXPECT_EQ(platform::FileSize(f), 10);
  platform::OpenFile(g, "absent.bin");
  EXPECT_EQ(platform::IOResult(), platform::kDosFileNotFound);
}

TEST_F(DosFileTest, FilesFromMemoryTakeHandlesLikeAnyOther) {
  const std::vector<std::uint8_t> bytes = {1};
  platform::ServeFromMemory("one.bin", bytes);
  // Fifteen is the most that can be open at once. One result check after the loop is enough, as a
  // failed open among them would stay pending.
  std::vector<File> held(15);
  for (File& f : held) platform::OpenFile(f, "one.bin");
  EXPECT_EQ(platform::IOResult(), 0);
  File more;
  platform::OpenFile(more, "ten.bin");
  EXPECT_EQ(platform::IOResult(), platform::kDosTooManyOpenFiles);
  // Giving back one handle from the middle leaves 14, so the disk file refused a moment ago now
  // fits as the fifteenth.
  platform::CloseFile(held[3]);
  platform::OpenFile(more, "ten.bin");
  EXPECT_EQ(platform::IOResult(), 0);
  EXPECT_EQ(platform::OpenFileCount(), 15);
}

// The code is set by hand, so no file is needed to show that IOCheck ends the program with it.
void check_fails() {
  platform::SetIOError(100);
  platform::IOCheck();
}

TEST_F(DosFileTest, IOCheckStopsWithThePendingResult) {
  EXPECT_EQ(platform::RunProgram(&check_fails), 100);
}

// The program returns with ten.bin still open. That is no error, hence exit code 0, and the handle
// is gone once RunProgram is back.
TEST_F(DosFileTest, ProgramEndClosesLeftOpenFiles) {
  EXPECT_EQ(platform::RunProgram([] {
              File f;
              platform::OpenFile(f, "ten.bin");
            }),
            0);
  EXPECT_EQ(platform::OpenFileCount(), 0);
}

}  // namespace
