// zeltogram installed like any other program: where it looks for its files, what
// `cmake --install` puts where, and the installed capture tool run from a folder
// of the user's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_runner.h"
#include "hosts/shared/data_directory.h"
#include "intro/program.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureRun;
using testing_support::ReadFile;
using testing_support::RunPilHelper;
using testing_support::RunShell;
using testing_support::ShellQuote;

// Checks the program at three stages: the rule that picks a data folder, the tree that `cmake
// --install` writes, and the Debian package. The rule is tried directly on small made-up folders.
// The Installed suite then installs the build once, and its tests share that tree, running the
// programs mostly from temporary folders of their own so that the tree stays as installed. The
// Package test builds and unpacks its own .deb and uses nothing from that tree. Commands go
// through the shell, with their output captured in files and read back for the expectations. Where
// an optional tool or the window host is absent, the checks that need it are skipped.
const fs::path kData = testing_support::kDataDir;

// Asks the shell to look the name up on PATH and throws its output away, so just the exit status
// counts. The name goes into the command unquoted and must be a plain word.
bool program_exists(const char* name) {
  return RunShell("command -v " + std::string(name) + " >/dev/null 2>&1") == 0;
}

// --- The directory rule ---------------------------------------------------------

// What a folder of the table holds.
enum class Holds { kNothing, kBoth, kFontOnly, kPictureOnly, kPictureIsAFolder };

// Makes one folder of a table row. The folder is created even for kNothing, because the test later
// takes its canonical path, and fs::canonical throws when a path does not exist. The files hold a
// word instead of real graphics, so the expected picks rest on which files are there and not on
// their contents.
void fill(const fs::path& folder, Holds holds) {
  fs::create_directories(folder);
  if (holds == Holds::kBoth || holds == Holds::kFontOnly || holds == Holds::kPictureIsAFolder) {
    std::ofstream(folder / "fnt.gfx") << "font";
  }
  if (holds == Holds::kBoth || holds == Holds::kPictureOnly) std::ofstream(folder / "zelto1.gfx") << "picture";
  // A directory under the picture's name: a bare test for existence would accept it, while the
  // table expects the folder to be passed over.
  if (holds == Holds::kPictureIsAFolder) fs::create_directory(folder / "zelto1.gfx");
}

// Each row fills three candidate folders and says which of their paths are known. The order
// expected is working folder, installed folder, build tree; when none of the known ones holds both
// files the working folder is the answer, and "." when that is unknown too.
TEST(DosDirectory, TheFirstFolderHoldingBothFilesIsChosen) {
  enum class Pick { kWorking, kInstalled, kBuild, kDot };
  struct Case {
    const char* what;
    Holds working;
    Holds installed;
    Holds build;
    bool working_known;
    bool executable_known;
    bool build_known;
    Pick expected;
  };
  // Take "installed data incomplete": the working folder is empty, the installed one has the font
  // without the picture, and the build tree has both, so the pick is kBuild. In "nowhere" no
  // folder has the pair, and the answer falls back to kWorking although that folder holds just a
  // font.
  const Case cases[] = {
      {"all three hold both", Holds::kBoth, Holds::kBoth, Holds::kBoth, true, true, true, Pick::kWorking},
      {"a font of one's own alone", Holds::kFontOnly, Holds::kBoth, Holds::kBoth, true, true, true, Pick::kInstalled},
      {"a picture alone", Holds::kPictureOnly, Holds::kBoth, Holds::kBoth, true, true, true, Pick::kInstalled},
      {"a folder named like the picture", Holds::kPictureIsAFolder, Holds::kBoth, Holds::kNothing, true, true, true,
       Pick::kInstalled},
      {"not installed", Holds::kNothing, Holds::kNothing, Holds::kBoth, true, true, true, Pick::kBuild},
      {"installed data incomplete", Holds::kNothing, Holds::kFontOnly, Holds::kBoth, true, true, true, Pick::kBuild},
      {"executable unknown", Holds::kNothing, Holds::kBoth, Holds::kBoth, true, false, true, Pick::kBuild},
      {"no build tree compiled in", Holds::kNothing, Holds::kNothing, Holds::kBoth, true, true, false,
       Pick::kWorking},
      {"nowhere", Holds::kFontOnly, Holds::kPictureOnly, Holds::kNothing, true, true, true, Pick::kWorking},
      {"working directory unknown", Holds::kBoth, Holds::kBoth, Holds::kBoth, false, true, true, Pick::kInstalled},
      {"nothing known", Holds::kBoth, Holds::kBoth, Holds::kBoth, false, false, false, Pick::kDot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root for each row, so that files written for one row cannot satisfy the next.
    testing_support::TempDir root;
    const fs::path working = root.path() / "home" / "user";
    const fs::path prefix = root.path() / "opt" / "zeltogram";
    const fs::path build = root.path() / "src" / "data";
    fill(working, c.working);
    // The bin folder is made but no program is put in it: the rule gets the executable's path as a
    // string, and the installed data is expected at share/zeltogram beside bin.
    fs::create_directories(prefix / "bin");
    fill(prefix / "share" / "zeltogram", c.installed);
    fill(build, c.build);

    // An empty string stands for a path that is not known. The folder itself is still filled, so
    // in "executable unknown" the installed files exist and yet must not be chosen.
    const std::string chosen =
        hosts::ChooseDosDirectory(intro::kProgramFiles, c.working_known ? working.string() : "",
                                  c.executable_known ? (prefix / "bin" / "zeltogram").string() : "",
                                  c.build_known ? build.string() : "");
    // The expected paths are made canonical because the temporary root may itself be reached
    // through a symbolic link, which would make equal folders compare as different strings. The
    // "." of the last entry stays as it is.
    const std::map<Pick, std::string> folders = {
        {Pick::kWorking, fs::canonical(working).string()},
        {Pick::kInstalled, fs::canonical(prefix / "share" / "zeltogram").string()},
        {Pick::kBuild, fs::canonical(build).string()},
        {Pick::kDot, "."}};
    EXPECT_EQ(chosen, folders.at(c.expected));
  }
}

// The working folder passed here does not exist and the build tree is unknown, so the installed
// folder is the one candidate left. It lies beside bin, the case where a path put together from
// the executable's folder could keep a ".." in it.
TEST(DosDirectory, TheChoiceIsAnAbsolutePathWithoutDotDot) {
  testing_support::TempDir root;
  fill(root.path() / "share" / "zeltogram", Holds::kBoth);
  fs::create_directories(root.path() / "bin");
  const std::string chosen =
      hosts::ChooseDosDirectory(intro::kProgramFiles, (root.path() / "empty").string(),
                                (root.path() / "bin" / "zeltogram").string(), "");
  EXPECT_EQ(chosen, fs::canonical(root.path() / "share" / "zeltogram").string());
  EXPECT_EQ(chosen.find(".."), std::string::npos);
  EXPECT_TRUE(fs::path(chosen).is_absolute());
}

// --- The installed tree -----------------------------------------------------------

const fs::path kBuiltWindowHost = fs::path(ZG_BINARY_DIR) / "bin" / "zeltogram";

// The hicolor theme's sizes for an application's icon; 48 x 48 is the one every
// theme must find.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Installs the build once into a temporary prefix for the whole suite.
class Installed : public testing::Test {
 protected:
  // GoogleTest calls this once before the suite's first test. The install's output goes to a log
  // beside usr, not inside it, so the tree under Usr() holds what the install wrote and nothing
  // else. A failure is just recorded here; SetUp reports it.
  static void SetUpTestSuite() {
    // Held by a raw static pointer so that its lifetime is the suite's, from here to
    // TearDownTestSuite, and not that of a single test object.
    prefix_ = new testing_support::TempDir();
    const fs::path log = prefix_->path() / "install.log";
    const std::string command = "cmake --install " + ShellQuote(ZG_BINARY_DIR) + " --prefix " +
                                ShellQuote(prefix_->path() / "usr") + " >" + ShellQuote(log) + " 2>&1";
    install_status_ = RunShell(command);
    install_log_ = ReadFile(log);
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  // Runs before each test. A fatal failure in SetUp makes GoogleTest leave out the test's body, so
  // after a failed install each test shows the install log instead of a string of missing files.
  void SetUp() override { ASSERT_EQ(install_status_, 0) << install_log_; }

  // Dereferences prefix_, so it may be called only between SetUpTestSuite and TearDownTestSuite,
  // not while static objects are being initialised.
  static fs::path Usr() { return prefix_->path() / "usr"; }

  // Runs the installed zeltogram-capture with `cd folder` first, as a user would.
  static CaptureRun Capture(const testing_support::TempDir& folder, const std::string& args) {
    return testing_support::RunCaptureIn(folder, args, Usr() / "bin" / "zeltogram-capture");
  }

  static testing_support::TempDir* prefix_;
  // Starts as a failure: unless SetUpTestSuite has stored a 0 here, SetUp lets no test run.
  static int install_status_;
  static std::string install_log_;
};

testing_support::TempDir* Installed::prefix_ = nullptr;
int Installed::install_status_ = -1;
std::string Installed::install_log_;

// Builds the list of expected paths relative to the prefix, then checks presence, the right to
// execute, and the bytes of the two data files.
TEST_F(Installed, EveryFileIsInItsPlace) {
  std::vector<std::string> files = {"bin/zeltogram-capture",
                                    "share/zeltogram/fnt.gfx",
                                    "share/zeltogram/zelto1.gfx",
                                    "share/man/man1/zeltogram-capture.1.gz",
                                    "share/bash-completion/completions/zeltogram-capture",
                                    "share/zsh/vendor-completions/_zeltogram-capture",
                                    "share/fish/vendor_completions.d/zeltogram-capture.fish"};
  for (const int size : kIconSizes) {
    // For 48 this gives share/icons/hicolor/48x48/apps/zeltogram.png.
    files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/zeltogram.png");
  }
  // The question is put to the build tree, not to the installed one. If the window host was built
  // but its files were not installed, they are still on the list and the test fails.
  if (fs::exists(kBuiltWindowHost)) {
    files.insert(files.end(), {"bin/zeltogram", "share/man/man1/zeltogram.1.gz", "share/applications/zeltogram.desktop",
                               "share/metainfo/org.zeltogram.zeltogram.metainfo.xml",
                               "share/bash-completion/completions/zeltogram", "share/zsh/vendor-completions/_zeltogram",
                               "share/fish/vendor_completions.d/zeltogram.fish"});
  }
  for (const std::string& file : files) EXPECT_TRUE(fs::is_regular_file(Usr() / file)) << file;
  for (const char* exe : {"bin/zeltogram-capture", "bin/zeltogram"}) {
    // Leaves out a zeltogram that was not built; one that was built and is missing has already
    // failed in the loop above.
    if (!fs::exists(Usr() / exe)) continue;
    // The bit for others is the one that matters in a system prefix, where the user who runs the
    // program does not own the file.
    EXPECT_NE(fs::status(Usr() / exe).permissions() & fs::perms::others_exec, fs::perms::none) << exe;
  }
  for (const char* name : {"fnt.gfx", "zelto1.gfx"}) {
    EXPECT_EQ(ReadFile(Usr() / "share" / "zeltogram" / name), ReadFile(kData / name)) << name;
  }
}

// The folder is empty, so the rule must pass it over and reach the installed data from the tool's
// own place. The tool reports the folder it took as the "dir" statistic, which is compared in
// canonical form.
TEST_F(Installed, FromAFolderWithoutTheFilesTheInstalledPictureIsShown) {
  testing_support::TempDir elsewhere;
  const CaptureRun run = Capture(elsewhere, "--frames 10 --stats --shot 0:s.png");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.stats.at("exit"), "0");
  EXPECT_EQ(run.stats.at("frames"), "10");
  EXPECT_EQ(run.stats.at("dir"), fs::canonical(Usr() / "share" / "zeltogram").string());
  // An independent reader decodes the installed picture and the shot; indices and
  // palette (each level shifted right by 2) must agree, and it is not a flat screen.
  const fs::path picture = Usr() / "share" / "zeltogram" / "zelto1.gfx";
  EXPECT_EQ(RunPilHelper("same-picture", {picture.string(), (elsewhere.path() / "s.png").string(), "17"}), 0);
}

TEST_F(Installed, AVideoLoadsTheInstalledModule) {
  // The module beside the installed tool, found from its folder and not from the
  // build tree's; the dynamic loader names what it opens.
  fs::path module;
  // Searches below lib instead of naming a path, because the library folder may have a further
  // level for the architecture, as it does in the Debian package.
  for (const auto& entry : fs::recursive_directory_iterator(Usr() / "lib")) {
    if (entry.path().filename() == "zeltogram-video.so") module = entry.path();
  }
  ASSERT_FALSE(module.empty()) << "no video module installed";
  EXPECT_EQ(module.parent_path().filename(), "zeltogram");
  testing_support::TempDir elsewhere;
  const fs::path tool = elsewhere.path() / "tool.sh";
  // A wrapper script, since RunCaptureIn takes one program to run. It sets LD_DEBUG for the tool,
  // passes its arguments on unchanged with "$@", and uses exec so that the tool's exit status is
  // the one seen.
  std::ofstream(tool) << "#!/bin/sh\nexec env LD_DEBUG=files " << ShellQuote(Usr() / "bin" / "zeltogram-capture")
                      << " \"$@\"\n";
  // A file written through ofstream has no execute permission, and the script could not be started
  // without it.
  fs::permissions(tool, fs::perms::owner_all);
  const CaptureRun run = testing_support::RunCaptureIn(elsewhere, "--frames 3 --video v.mkv", tool);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The loader writes its LD_DEBUG lines to standard error. Looking for the full canonical path
  // tells the installed module from one of the same file name in the build tree.
  EXPECT_NE(run.err.find("file=" + fs::canonical(module).string()), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_regular_file(elsewhere.path() / "v.mkv"));
}

TEST_F(Installed, AWindowLoadsTheInstalledWindowModule) {
  if (!fs::exists(kBuiltWindowHost)) GTEST_SKIP() << "zeltogram is not built";
  fs::path module;
  for (const auto& entry : fs::recursive_directory_iterator(Usr() / "lib")) {
    if (entry.path().filename() == "zeltogram-window.so") module = entry.path();
  }
  ASSERT_FALSE(module.empty()) << "no window module installed";
  EXPECT_EQ(module.parent_path().filename(), "zeltogram");
  // No X server has the display: the module is loaded, then SDL finds nothing there.
  testing_support::TempDir elsewhere;
  // Here env is the program that is run and zeltogram is part of its arguments. Removing
  // WAYLAND_DISPLAY matters: with it set, SDL could reach a running Wayland session and open a
  // window in spite of the unused DISPLAY.
  const CaptureRun run = testing_support::RunCaptureIn(
      elsewhere, "-u WAYLAND_DISPLAY DISPLAY=:4077 LD_DEBUG=files " + ShellQuote(Usr() / "bin" / "zeltogram") +
                     " --host window </dev/null",
      "/usr/bin/env");
  EXPECT_EQ(run.exit_code, 69);
  // This line shows that the module was loaded, and the next that SDL then failed on the display.
  // The exit status alone would not tell a missing module from a missing display.
  EXPECT_NE(run.err.find("file=" + fs::canonical(module).string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("zeltogram: --host window: SDL's video did not start on DISPLAY=:4077"), std::string::npos)
      << run.err;
}

// The copies have the same bytes as the installed files, so a picture could not show which were
// used; the reported folder does.
TEST_F(Installed, AFolderHoldingBothFilesIsTheUsersChoice) {
  testing_support::TempDir mine;
  fs::copy_file(kData / "fnt.gfx", mine.path() / "fnt.gfx");
  fs::copy_file(kData / "zelto1.gfx", mine.path() / "zelto1.gfx");
  const CaptureRun run = Capture(mine, "--frames 1 --stats");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.stats.at("dir"), fs::canonical(mine.path()).string());
}

// By the rule a folder with just the font would be passed over for the installed data. Named with
// --dir it is used as it is, and the run still ends with 0, its missing picture showing as a black
// shot.
TEST_F(Installed, DirOverridesTheRuleAndAMissingPictureLeavesEveryColourBlack) {
  testing_support::TempDir elsewhere;
  fs::create_directory(elsewhere.path() / "font-only");
  fs::copy_file(kData / "fnt.gfx", elsewhere.path() / "font-only" / "fnt.gfx");
  const CaptureRun run = Capture(elsewhere, "--dir font-only --frames 5 --stats --shot 5:s.png");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.stats.at("dir"), fs::canonical(elsewhere.path() / "font-only").string());
  EXPECT_EQ(RunPilHelper("black", {(elsewhere.path() / "s.png").string()}), 0);
}

TEST_F(Installed, TheIconsAreTheTitlesFirstLetterAtEachSize) {
  // Pillow's own decoding of the picture, cut and scaled by nearest pixel, against
  // the icons; levels compared in the DAC's 6 bits.
  const std::string icons = (Usr() / "share" / "icons" / "hicolor").string();
  // The helper takes the picture first and then SIZE=FILE pairs. Four of the eight sizes are
  // compared here; that the others exist is checked in EveryFileIsInItsPlace.
  EXPECT_EQ(RunPilHelper("icons", {(Usr() / "share" / "zeltogram" / "zelto1.gfx").string(),
                                   "16=" + icons + "/16x16/apps/zeltogram.png",
                                   "48=" + icons + "/48x48/apps/zeltogram.png",
                                   "64=" + icons + "/64x64/apps/zeltogram.png",
                                   "256=" + icons + "/256x256/apps/zeltogram.png"}),
            0);
}

TEST_F(Installed, TheDesktopEntryStartsTheWindowHost) {
  const fs::path entry = Usr() / "share" / "applications" / "zeltogram.desktop";
  if (!fs::exists(kBuiltWindowHost)) GTEST_SKIP() << "built without the window host";
  const std::string text = ReadFile(entry);
  // The newline on both sides makes each a match of a whole line: "Exec=zeltogram --host window"
  // would not satisfy "\nExec=zeltogram\n".
  for (const char* line : {"\nType=Application\n", "\nExec=zeltogram\n", "\nIcon=zeltogram\n", "\nTerminal=false\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  if (program_exists("desktop-file-validate")) {
    EXPECT_EQ(RunShell("desktop-file-validate " + ShellQuote(entry)), 0);
  }
}

// Unpacks each installed page and has groff format it with the output discarded, so that what
// remains is its diagnostics.
TEST_F(Installed, TheManualPagesRenderWithoutWarnings) {
  if (!program_exists("groff")) GTEST_SKIP() << "groff is not installed";
  testing_support::TempDir scratch;
  for (const char* page : {"zeltogram.1", "zeltogram-capture.1"}) {
    const fs::path file = Usr() / "share" / "man" / "man1" / (std::string(page) + ".gz");
    // The zeltogram page is installed along with the window host; its absence from a build that
    // has the host fails in EveryFileIsInItsPlace.
    if (!fs::exists(file)) continue;
    const fs::path text = scratch.path() / page;
    ASSERT_EQ(RunShell("gzip -dc " + ShellQuote(file) + " >" + ShellQuote(text)), 0) << page;
    const fs::path out = scratch.path() / "warnings.txt";
    // -ww turns on every warning and -z suppresses the formatted page. A warning need not change
    // groff's exit status, so the file of messages must be empty as well.
    const int status = RunShell("groff -man -ww -z " + ShellQuote(text) + " 2>" + ShellQuote(out));
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(ReadFile(out), "") << page;
  }
}

// What a shell command prints on standard output; its exit status in status.
std::string printed_by(const std::string& command, int& status) {
  testing_support::TempDir dir;
  const fs::path out = dir.path() / "out.txt";
  // The parentheses put the whole command, with any && or pipe in it, under one redirection.
  // Standard error goes to the same file, so a failed command's message is in the returned text
  // and can be shown by the caller.
  status = RunShell("(" + command + ") >" + ShellQuote(out) + " 2>&1");
  return ReadFile(out);
}

// The options a program's --help describes ("  --name" or "  -h, --help" at the
// start of a line), each once.
std::vector<std::string> options_in_help(const fs::path& program) {
  int status = -1;
  // The status is not looked at here: a program that fails to print its help yields few or no
  // options, and the caller requires more than three.
  const std::string help = printed_by(ShellQuote(program) + " --help", status);
  std::vector<std::string> options;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(' ');
    // Skips blank lines and those that start at the margin, such as headings; options are
    // indented.
    if (start == std::string::npos || start == 0) continue;
    // Cuts the word at the first space or "=": "  --dir DIR" has start 2 and the next space at 7,
    // which gives the 5 characters "--dir". With neither character on the line, the count is still
    // larger than the line and substr stops at its end.
    std::string word = line.substr(start, line.find_first_of(" =", start) - start);
    // "  -h, --help" is cut at its first space to "-h,", so the long name is put in its place.
    if (word.starts_with("-h,")) word = "--help";
    // Drops indented lines that continue a description with an ordinary word, and a second mention
    // of an option already taken.
    if (word.starts_with("--") && std::find(options.begin(), options.end(), word) == options.end()) {
      options.push_back(word);
    }
  }
  return options;
}

// What bash offers for the last word of a command line, sorted, each followed by a
// space: the completion's function run as bash runs it for a Tab.
std::string bash_offers(const fs::path& completion, const std::string& program, const std::string& words,
                        const fs::path& folder) {
  // The function's name is the program's with an underscore in front and each hyphen turned into
  // one: zeltogram-capture gives _zeltogram_capture.
  std::string function = "_" + program;
  std::replace(function.begin(), function.end(), '-', '_');
  // Sets the variables bash sets for a completion function. The words are pasted in unquoted so
  // that bash splits them: "zeltogram-capture --video-l" becomes two words with COMP_CWORD 1, and
  // a final '' becomes an empty last word. The function runs before the pipe, in the same shell,
  // so the loop sees the COMPREPLY it filled. With nothing offered the loop prints nothing and the
  // result is empty.
  const std::string script = "cd " + ShellQuote(folder) + " && source " + ShellQuote(completion) + " && COMP_WORDS=(" +
                             words + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && " + function +
                             " && for w in \"${COMPREPLY[@]}\"; do echo \"$w\"; done | sort | tr '\\n' ' '";
  int status = -1;
  // Without the user's startup files, whose own completions or settings could change the result.
  // The script is quoted as a whole for the outer shell, on top of the quoting of the paths inside
  // it.
  const std::string offered = printed_by("bash --norc --noprofile -c " + ShellQuote(script), status);
  EXPECT_EQ(status, 0) << offered;
  return offered;
}

// The list of options comes from the installed program's own --help, so an option added to the
// help and forgotten in a completion fails here.
TEST_F(Installed, TheShellsCompleteEveryOptionOfBothPrograms) {
  const fs::path share = Usr() / "share";
  std::vector<std::string> programs = {"zeltogram-capture"};
  if (fs::exists(kBuiltWindowHost)) programs.push_back("zeltogram");
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const fs::path bash = share / "bash-completion/completions" / program;
    const fs::path zsh = share / "zsh/vendor-completions" / ("_" + program);
    const fs::path fish = share / "fish/vendor_completions.d" / (program + ".fish");
    // Every option --help describes is in each shell's completion.
    const std::vector<std::string> options = options_in_help(Usr() / "bin" / program);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(options.size(), 3u);
    const std::string bash_text = ReadFile(bash);
    const std::string zsh_text = ReadFile(zsh);
    const std::string fish_text = ReadFile(fish);
    for (const std::string& option : options) {
      EXPECT_NE(bash_text.find(" " + option), std::string::npos) << "bash: " << option;
      EXPECT_NE(zsh_text.find(option), std::string::npos) << "zsh: " << option;
      // Fish declares a long option by its name without the dashes: --dir is looked for as " -l
      // dir".
      EXPECT_NE(fish_text.find(" -l " + option.substr(2)), std::string::npos) << "fish: " << option;
    }
    int status = -1;
    if (program_exists("zsh")) {
      // -n makes zsh read the file and report syntax errors without running it; fish's -n below
      // does the same.
      const std::string said = printed_by("zsh -n " + ShellQuote(zsh), status);
      EXPECT_EQ(status, 0) << said;
      // zsh's completion system reads the first line of the file to learn which command it serves,
      // so the tag has to be at the very start.
      EXPECT_TRUE(zsh_text.starts_with("#compdef " + program + "\n"));
    }
    if (program_exists("fish")) {
      const std::string said = printed_by("fish --no-config -n " + ShellQuote(fish), status);
      EXPECT_EQ(status, 0) << said;
    }
  }
}

// What each shell offers, word for word, where the command line is half typed.
TEST_F(Installed, TheShellsOfferTheValuesAnOptionTakes) {
  // One subfolder and one ordinary file: --dir must offer the first and leave out the second.
  testing_support::TempDir folder;
  fs::create_directory(folder.path() / "shots");
  std::ofstream(folder.path() / "still.png") << "png";
  const fs::path share = Usr() / "share";
  struct Case {
    const char* program;
    const char* words;  // the command line, its last word half typed
    const char* bash;   // what bash offers, sorted, each followed by a space
    const char* fish;   // what fish offers, sorted, each on a line of its own
  };
  // An expected empty string, as for --frames, means that the shell must offer nothing, not even
  // the names of files in the folder.
  const Case cases[] = {
      {"zeltogram-capture", "zeltogram-capture --video-l", "--video-look ", "--video-look\n"},
      {"zeltogram-capture", "zeltogram-capture --video-look ''", "crt sharp ", "crt\nsharp\n"},
      {"zeltogram-capture", "zeltogram-capture --dir ''", "shots ", "shots/\n"},
      {"zeltogram-capture", "zeltogram-capture --frames ''", "", ""},
      {"zeltogram", "zeltogram --ho", "--host ", "--host\n"},
      {"zeltogram", "zeltogram --host t", "terminal ", "terminal\n"},
      {"zeltogram", "zeltogram --terminal s", "sixel ", "sixel\n"},
      {"zeltogram", "zeltogram --pace ''", "exact smooth ", "exact\nsmooth\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    if (std::string(c.program) == "zeltogram" && !fs::exists(kBuiltWindowHost)) continue;
    const fs::path bash = share / "bash-completion/completions" / c.program;
    EXPECT_EQ(bash_offers(bash, c.program, c.words, folder.path()), c.bash);
    if (!program_exists("fish")) continue;
    std::string line = c.words;
    // In the table '' marks an empty last word, which bash needs when the words are put into an
    // array. Fish is given the line as typed, so the two quotes are cut off and the space before
    // them stays: "zeltogram --pace ''" becomes "zeltogram --pace ".
    if (line.ends_with(" ''")) line.resize(line.size() - 2);
    const fs::path fish = share / "fish/vendor_completions.d" / (std::string(c.program) + ".fish");
    int status = -1;
    // Fish prints each candidate with its description after a tab; cut keeps the candidate, and
    // sort makes the order independent of fish's own.
    const std::string offered =
        printed_by("cd " + ShellQuote(folder.path()) + " && fish --no-config -c " +
                       ShellQuote("source " + ShellQuote(fish) + "; complete -C " + ShellQuote(line)) +
                       " | cut -f 1 | sort",
                   status);
    EXPECT_EQ(status, 0) << offered;
    EXPECT_EQ(offered, c.fish);
  }
}

// The software centres' entry passes AppStream's validator (its links are not
// fetched: a build has no network) and names this release.
TEST_F(Installed, TheMetainfoIsValidAndNamesThisRelease) {
  if (!fs::exists(kBuiltWindowHost)) GTEST_SKIP() << "built without the window host";
  const fs::path metainfo = Usr() / "share/metainfo/org.zeltogram.zeltogram.metainfo.xml";
  const std::string text = ReadFile(metainfo);
  // ZG_VERSION is joined to its neighbours by the compiler, so it has to be defined as a string
  // literal.
  EXPECT_NE(text.find("<release version=\"" ZG_VERSION "\" date=\""), std::string::npos) << text;
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">zeltogram.desktop</launchable>"), std::string::npos);
  // Placed after the checks of the text, so those are made on a machine without the validator too.
  if (!program_exists("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed";
  int status = -1;
  const std::string said = printed_by("appstreamcli validate --no-net --pedantic " + ShellQuote(metainfo), status);
  EXPECT_EQ(status, 0) << said;
}

// --- The Debian package: slow, so only when asked for -----------------------------

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a command prints, standard error included unless the command sends it
// elsewhere; its exit status in status.
std::string output_of(const testing_support::TempDir& dir, const std::string& command, int& status) {
  // The same file in the caller's folder is overwritten by each call, which is harmless because
  // its text is returned at once. A redirection inside the command takes effect before the outer
  // one, so "2>package.log" keeps messages out of the result.
  const fs::path out = dir.path() / "out.txt";
  status = RunShell("(" + command + ") >" + ShellQuote(out) + " 2>&1");
  return ReadFile(out);
}

// Takes off the newlines that end a command's output, so that the rest can be used as a path or a
// field; other white space stays.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Reads the listing of `dpkg-deb -c`, one entry to a line. The ASSERT ends this function alone,
// not the test that called it.
void expect_root_owns_everything_with_the_usual_modes(const std::string& listing) {
  const std::vector<std::string> entries = lines_of(listing);
  ASSERT_FALSE(entries.empty());
  for (const std::string& entry : entries) {
    std::istringstream fields(entry);
    std::string mode, owner, size, date, time, path;
    // Six fields parted by white space, the mode first and the path last, as in "-rwxr-xr-x
    // root/root SIZE DATE TIME ./usr/bin/zeltogram".
    fields >> mode >> owner >> size >> date >> time >> path;
    EXPECT_EQ(owner, "root/root") << entry;
    // Directories are recognised by the "d" that opens their mode, programs by their path, and the
    // rest must be plain readable files. A symbolic link, whose mode opens with "l", would fall to
    // the last case and fail.
    const char* want = mode.starts_with("d")               ? "drwxr-xr-x"
                       : path.starts_with("./usr/bin/") ? "-rwxr-xr-x"
                                                        : "-rw-r--r--";
    EXPECT_EQ(mode, want) << entry;
  }
}

// The copyright file is in Debian's machine-readable form and states the licence
// and the holder in LICENSE, word for word.
void expect_the_copyright_states_the_licence(const std::string& copyright_text) {
  const std::vector<std::string> copyright = lines_of(copyright_text);
  ASSERT_FALSE(copyright.empty());
  EXPECT_EQ(copyright[0], "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");

  // LICENSE: a title, "Copyright (c) YEARS HOLDER", then the licence's text.
  const std::vector<std::string> licence = lines_of(ReadFile(fs::path(ZG_SOURCE_DIR) / "LICENSE"));
  const auto notice = std::find_if(licence.begin(), licence.end(),
                                   [](const std::string& l) { return l.starts_with("Copyright (c) "); });
  ASSERT_NE(notice, licence.end());
  const std::string holder = notice->substr(std::string("Copyright (c) ").size());
  EXPECT_NE(std::find(copyright.begin(), copyright.end(), "Copyright: " + holder), copyright.end()) << holder;
  // The licence's text is what comes after the notice, without the blank lines that part the two.
  std::vector<std::string> text(notice + 1, licence.end());
  while (!text.empty() && text.front().empty()) text.erase(text.begin());

  // The stand-alone licence paragraph that the paragraph for every file names.
  const auto files = std::find(copyright.begin(), copyright.end(), "Files: *");
  ASSERT_NE(files, copyright.end());
  // The search starts at "Files: *", so a License line of an earlier paragraph is not picked up.
  const auto named =
      std::find_if(files, copyright.end(), [](const std::string& l) { return l.starts_with("License: "); });
  ASSERT_NE(named, copyright.end());
  // The same line a second time opens the stand-alone paragraph. Starting one past the first match
  // keeps the search from finding that match again.
  const auto paragraph = std::find(named + 1, copyright.end(), *named);
  ASSERT_NE(paragraph, copyright.end()) << "no paragraph for " << *named;
  std::vector<std::string> stated;
  // Lines of the paragraph's text begin with a space, and the first one that does not, or the end
  // of the file, closes it. A blank line is written " ." in this format, so it is turned back into
  // an empty string; from the others the leading space is removed.
  for (auto l = paragraph + 1; l != copyright.end() && l->starts_with(" "); ++l) {
    stated.push_back(*l == " ." ? "" : l->substr(1));
  }
  EXPECT_EQ(stated, text);
}

TEST(Package, PassesLintianAndHoldsWhatADistributionAsksFor) {
  // The variable's presence is what counts, not its value.
  if (std::getenv("ZG_PACKAGE_TEST") == nullptr) GTEST_SKIP() << "set ZG_PACKAGE_TEST=1 to build the package";
  testing_support::TempDir scratch;
  // Shared by the commands below: each output_of overwrites it, so it has to be checked before the
  // next call.
  int status = -1;
  // package.sh runs lintian too; it is run again here so that the check cannot go
  // missing from the script unnoticed.
  const std::string log = output_of(scratch, ShellQuote(fs::path(ZG_SOURCE_DIR) / "package.sh") + " 2>" +
                                                 ShellQuote(scratch.path() / "package.log"),
                                    status);
  ASSERT_EQ(status, 0) << ReadFile(scratch.path() / "package.log");
  const std::string deb = trimmed(log);
  ASSERT_TRUE(fs::exists(deb)) << deb;

  {
    SCOPED_TRACE("the same bytes from a second build of the commit");
    // The first package is copied aside because the second build writes to the same path, as the
    // ASSERT on the printed path confirms; without the copy the file would be compared with
    // itself.
    const fs::path first = scratch.path() / "first.deb";
    fs::copy_file(deb, first);
    const std::string again = output_of(scratch, ShellQuote(fs::path(ZG_SOURCE_DIR) / "package.sh") + " 2>" +
                                                     ShellQuote(scratch.path() / "again.log"),
                                        status);
    ASSERT_EQ(status, 0) << ReadFile(scratch.path() / "again.log");
    ASSERT_EQ(trimmed(again), deb);
    // A plain comparison inside EXPECT_TRUE, since EXPECT_EQ would print the bytes of both
    // packages on a difference.
    EXPECT_TRUE(ReadFile(first) == ReadFile(deb)) << "the two builds differ: diffoscope " << first << " " << deb;
  }

  const std::string report =
      output_of(scratch, "lintian --pedantic --fail-on error,warning " + ShellQuote(deb), status);
  EXPECT_EQ(status, 0) << report;
  // Errors and warnings already give a failing status; going through the lines names each one. The
  // bindnow tag is looked for whatever its severity, so it counts even where it would not fail the
  // run.
  for (const std::string& line : lines_of(report)) {
    EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
    // Every program and the module resolve their symbols at start (BIND_NOW).
    EXPECT_EQ(line.find("hardening-no-bindnow"), std::string::npos) << line;
  }

  const fs::path root = scratch.path() / "root";
  // Unpacks the files without installing the package, so neither root nor a change to the system
  // is needed.
  ASSERT_EQ(RunShell("dpkg-deb -x " + ShellQuote(deb) + " " + ShellQuote(root)), 0);
  for (const char* file : {"usr/bin/zeltogram", "usr/bin/zeltogram-capture", "usr/share/zeltogram/fnt.gfx",
                           "usr/share/zeltogram/zelto1.gfx", "usr/share/man/man1/zeltogram.1.gz",
                           "usr/share/man/man1/zeltogram-capture.1.gz", "usr/share/applications/zeltogram.desktop",
                           "usr/share/icons/hicolor/48x48/apps/zeltogram.png",
                           "usr/share/icons/hicolor/256x256/apps/zeltogram.png", "usr/share/doc/zeltogram/copyright",
                           "usr/share/doc/zeltogram/changelog.Debian.gz",
                           "usr/share/metainfo/org.zeltogram.zeltogram.metainfo.xml",
                           "usr/share/bash-completion/completions/zeltogram",
                           "usr/share/bash-completion/completions/zeltogram-capture",
                           "usr/share/zsh/vendor-completions/_zeltogram",
                           "usr/share/fish/vendor_completions.d/zeltogram-capture.fish"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  {
    SCOPED_TRACE("the video module");
    // The Debian name of the architecture, such as x86_64-linux-gnu, which is a folder level below
    // usr/lib.
    const std::string triplet = trimmed(output_of(scratch, "dpkg-architecture -qDEB_HOST_MULTIARCH", status));
    const fs::path module = root / "usr/lib" / triplet / "zeltogram/zeltogram-video.so";
    EXPECT_TRUE(fs::is_regular_file(module)) << module;

    // The packed tool finds it beside itself and makes a video with it.
    testing_support::TempDir elsewhere;
    // The data folder is named with --dir, so this run depends on the packed tool and its module
    // and not on the rule that picks a folder.
    const CaptureRun run = testing_support::RunCaptureIn(
        elsewhere, "--dir " + ShellQuote(kData) + " --frames 3 --video v.mkv", root / "usr/bin/zeltogram-capture");
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }
  {
    SCOPED_TRACE("the window module");
    // The packed zeltogram finds it beside itself: what fails is the display, which
    // no X server has, not the module's load.
    testing_support::TempDir elsewhere;
    const CaptureRun run = testing_support::RunCaptureIn(
        elsewhere,
        "-u WAYLAND_DISPLAY DISPLAY=:4077 " + ShellQuote(root / "usr/bin/zeltogram") + " --host window </dev/null",
        "/usr/bin/env");
    EXPECT_EQ(run.exit_code, 69);
    // LD_DEBUG is not set here, unlike in the test of the installed tree, so the message must be
    // the first thing on standard error.
    EXPECT_TRUE(run.err.starts_with("zeltogram: --host window: SDL's video did not start on DISPLAY=:4077")) << run.err;
  }
  {
    SCOPED_TRACE("modes and owners");
    const std::string listing = output_of(scratch, "dpkg-deb -c " + ShellQuote(deb), status);
    ASSERT_EQ(status, 0) << listing;
    expect_root_owns_everything_with_the_usual_modes(listing);
  }
  {
    SCOPED_TRACE("copyright");
    expect_the_copyright_states_the_licence(ReadFile(root / "usr/share/doc/zeltogram/copyright"));
  }
  {
    SCOPED_TRACE("changelog");
    const std::string changelog =
        output_of(scratch, "gzip -dc " + ShellQuote(root / "usr/share/doc/zeltogram/changelog.Debian.gz"), status);
    ASSERT_EQ(status, 0) << changelog;
    // Asks the package for its Version field, so the changelog's first entry, the newest, is held
    // against what the package itself claims.
    const std::string version = trimmed(output_of(scratch, "dpkg-deb -f " + ShellQuote(deb) + " Version", status));
    ASSERT_EQ(status, 0) << version;
    EXPECT_TRUE(changelog.starts_with("zeltogram (" + version + ") ")) << changelog.substr(0, changelog.find('\n'));
  }

  {
    SCOPED_TRACE("the description names what it does");
    const std::string description = output_of(scratch, "dpkg-deb -f " + ShellQuote(deb) + " Description", status);
    ASSERT_EQ(status, 0) << description;
    for (const char* what : {"window", "terminal", "kitty", "sixel", "zeltogram-capture", "GIF", "video", "browser"}) {
      EXPECT_NE(description.find(what), std::string::npos) << what << " in " << description;
    }
  }

  const std::string depends = trimmed(output_of(scratch, "dpkg-deb -f " + ShellQuote(deb) + " Depends", status));
  ASSERT_EQ(status, 0) << depends;
  // FFmpeg's through the video module, which dpkg-shlibdeps reads as it reads the
  // executables.
  for (const char* library : {"libpng16-16", "libgif7", "libavcodec", "libavformat", "libswscale", "libavutil"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  }
  // The window module's are recommended: zeltogram without them plays in the terminal.
  const std::string recommends = trimmed(output_of(scratch, "dpkg-deb -f " + ShellQuote(deb) + " Recommends", status));
  ASSERT_EQ(status, 0) << recommends;
  for (const char* library : {"libsdl2-2.0-0", "libx11-6"}) {
    EXPECT_NE(recommends.find(library), std::string::npos) << library << " in " << recommends;
    // Each must also be absent from Depends, or installing the package would require the window's
    // libraries even where just the terminal is used.
    EXPECT_EQ(depends.find(library), std::string::npos) << library << " in " << depends;
  }
}

}  // namespace
