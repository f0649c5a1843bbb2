#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine.h"
#include "platform/run_time.h"
#include "test_dir.h"

namespace {

using platform::File;

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::PowerOn();
    dir_.Write("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    std::filesystem::create_directory(dir_.path() / "folder.gfx");
    platform::SetCurrentDirectory(dir_.path().string());
  }
  void TearDown() override {
    platform::CloseAllFiles();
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
  std::uint16_t got = 99;
  platform::ReadFile(f, buf, 4, &got);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(platform::IOResult(), 0);  // a short read with a count is no error
  EXPECT_TRUE(platform::AtEndOfFile(f));
  platform::CloseFile(f);
  EXPECT_EQ(platform::IOResult(), 0);
  EXPECT_EQ(platform::OpenFileCount(), 0);
}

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
    platform::CloseAllFiles();
  }
}

TEST_F(DosFileTest, ALaterFailureOverwritesASuccessLeavesItAlone) {
  File f;
  platform::CloseFile(f);      // 103
  platform::OpenFile(f, "x");  // 2
  platform::OpenFile(f, "ten.bin");
  EXPECT_EQ(platform::IOResult(), 2);
}

void check_fails() {
  platform::SetIOError(100);
  platform::IOCheck();
}

TEST_F(DosFileTest, IOCheckStopsWithThePendingResult) {
  EXPECT_EQ(platform::RunProgram(&check_fails), 100);
}

TEST_F(DosFileTest, ProgramEndClosesLeftOpenFiles) {
  EXPECT_EQ(platform::RunProgram([] {
              File f;
              platform::OpenFile(f, "ten.bin");
            }),
            0);
  EXPECT_EQ(platform::OpenFileCount(), 0);
}

}  // namespace
