// Output files that appear under their name only when whole.
#include "hosts/headless/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "capture_runner.h"
#include "test_dir.h"

namespace hosts::headless {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Lists every entry in the folder, so a temporary file left behind shows up as an extra name.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

TEST(OutputFile, NothingAppearsUnderTheNameBeforeCommit) {
  TempDir dir;
  const fs::path path = dir.path() / "a.bin";
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(path.string(), error)) << error;
  EXPECT_FALSE(fs::exists(path));
  // The file being written has to share the folder of the final name, because a rename replaces a
  // file in one step only within one file system.
  EXPECT_EQ(fs::path(out.WritingPath()).parent_path(), dir.path());
  // More than the buffer holds, in pieces of odd sizes, so the bytes cross it.
  std::string expected;
  // Comes to 168890 bytes. The last piece is then 281 bytes rather than 777, which is why the
  // length is clamped below.
  for (int i = 0; i < 30000; ++i) expected += std::to_string(i) + ",";
  for (std::size_t at = 0; at < expected.size(); at += 777) {
    ASSERT_TRUE(out.Write(expected.data() + at, std::min<std::size_t>(777, expected.size() - at)));
  }
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.bin"});
}

// The first round abandons explicitly and then moves and destroys the abandoned file, so a second
// abandon must be harmless. The second round leaves all the clean-up to the destructor of the
// moved-to file.
TEST(OutputFile, AnAbandonedFileLeavesTheOldOneAndNoTrace) {
  TempDir dir;
  const fs::path path = dir.path() / "a.bin";
  write_text(path, "old");
  for (bool by_destructor : {false, true}) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Create(path.string(), error)) << error;
    out.Write("new", 3);
    if (!by_destructor) out.Abandon();
    {
      OutputFile gone = std::move(out);  // the moved-to file abandons at its end
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.bin"});
  }
}

TEST(OutputFile, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
  TempDir dir;
  // The umask belongs to the whole process, so it is put back before the checks. With 027 a new
  // file gets 0666 less those bits, which is 0640.
  const mode_t saved = ::umask(027);
  std::string error;
  OutputFile fresh;
  ASSERT_TRUE(fresh.Create((dir.path() / "new.bin").string(), error)) << error;
  ASSERT_TRUE(fresh.Commit(error)) << error;
  write_text(dir.path() / "old.bin", "old");
  // A mode the umask could not produce, so finding it after the commit shows that it was taken
  // from the replaced file.
  fs::permissions(dir.path() / "old.bin", fs::perms(0604));
  OutputFile replacing;
  ASSERT_TRUE(replacing.Create((dir.path() / "old.bin").string(), error)) << error;
  ASSERT_TRUE(replacing.Commit(error)) << error;
  ::umask(saved);
  EXPECT_EQ(mode_of(dir.path() / "new.bin"), fs::perms(0640));
  EXPECT_EQ(mode_of(dir.path() / "old.bin"), fs::perms(0604));
  EXPECT_EQ(ReadFile(dir.path() / "old.bin"), "");
}

TEST(OutputFile, SeekGoesBackToFillInALength) {
  TempDir dir;
  const fs::path path = dir.path() / "a.bin";
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(path.string(), error)) << error;
  out.Write("size=????;body", 14);
  ASSERT_EQ(out.Seek(5, SEEK_SET), 5);
  out.Write("0014", 4);
  // After the four digits the position is 9. Without going back to the end, the next write would
  // land on ";bod" instead of following the body.
  ASSERT_EQ(out.Seek(0, SEEK_END), 14);
  out.Write(";end", 4);
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_EQ(ReadFile(path), "size=0014;body;end");
}

// The link's target is relative to the link's own folder. Renaming over the link itself would turn
// it into a plain file and leave the target old.
TEST(OutputFile, ALinkIsFollowedAndItsTargetReplaced) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  write_text(dir.path() / "real" / "a.bin", "old");
  fs::create_symlink("real/a.bin", dir.path() / "link.bin");
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create((dir.path() / "link.bin").string(), error)) << error;
  out.Write("new", 3);
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.bin"));
  EXPECT_EQ(ReadFile(dir.path() / "real" / "a.bin"), "new");
  EXPECT_EQ(names_in(dir.path() / "real"), std::set<std::string>{"a.bin"});
}

TEST(OutputFile, ANameThatCannotBeWrittenIsRefusedAtCreate) {
  TempDir dir;
  write_text(dir.path() / "file", "");
  // In turn: an empty name, a missing folder, a name that is itself a folder, and a parent that is
  // a plain file.
  for (const std::string& name : {std::string(), (dir.path() / "missing" / "a.bin").string(), dir.path().string(),
                                 (dir.path() / "file" / "a.bin").string()}) {
    OutputFile out;
    std::string error;
    EXPECT_FALSE(out.Create(name, error)) << name;
    EXPECT_FALSE(out.IsOpen()) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
}

// This device opens normally but fails each write for lack of space. The single byte waits in the
// buffer, so the failure comes out at Commit. Writing in place matters because a rename would put
// an ordinary file where the device node was.
TEST(OutputFile, ADeviceIsWrittenInPlaceAndItsFailureReported) {
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create("/dev/full", error)) << error;
  EXPECT_EQ(out.WritingPath(), "/dev/full");
  out.Write("x", 1);
  EXPECT_FALSE(out.Commit(error));
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
}

}  // namespace
}  // namespace hosts::headless
