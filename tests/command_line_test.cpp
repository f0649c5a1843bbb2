// The one command-line reader of both executables, over argv tables.
#include "hosts/shared/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace hosts {
namespace {

// The names overlap on purpose. "gif" begins two longer names, so an exact match has to win over a
// prefix match, and "--he" fits both help and heap.
constexpr std::array kAccepted = {
    AcceptedOption{.name = "gif", .takes_value = true},
    AcceptedOption{.name = "gif-from", .takes_value = true},
    AcceptedOption{.name = "gif-to", .takes_value = true},
    AcceptedOption{.name = "stats"},
    AcceptedOption{.name = "help", .short_name = 'h'},
    AcceptedOption{.name = "heap", .takes_value = true},
};

struct Case {
  std::vector<const char*> args;  // after the program name
  std::string expected;           // "name=value;" per option in order, or "error: ..."
};

// A shortened name is accepted once it fits a single option: "--gif-f" can only be gif-from, while
// "--gif-" fits two and is refused. Repeated options are kept in order, not merged.
const Case kCases[] = {
    {{}, ""},
    {{"--gif", "a.gif", "--stats"}, "gif=a.gif;stats=;"},
    {{"--gif=a.gif"}, "gif=a.gif;"},
    {{"--gif="}, "gif=;"},                  // an empty value is the caller's to refuse
    {{"--gif", "--stats"}, "gif=--stats;"},  // a value is whatever follows
    {{"--gif-f", "5", "--gif-t=9"}, "gif-from=5;gif-to=9;"},
    {{"--gif", "a", "--gif", "b"}, "gif=a;gif=b;"},
    {{"-h", "--help"}, "help=;help=;"},
    {{"--gif-", "5"}, "error: ambiguous option '--gif-'"},
    {{"--he"}, "error: ambiguous option '--he'"},
    {{"--bogus"}, "error: unknown option '--bogus'"},
    {{"--bogus=1"}, "error: unknown option '--bogus=1'"},
    {{"-x"}, "error: unknown option '-x'"},
    {{"--stats=1"}, "error: --stats takes no value"},
    {{"--help=1"}, "error: --help takes no value"},
    {{"--stats", "--gif"}, "error: --gif needs a value"},
    {{"--heap"}, "error: --heap needs a value"},
    {{"a.gif"}, "error: unexpected argument 'a.gif'"},
    {{"--stats", "a.gif", "--help"}, "error: unexpected argument 'a.gif'"},
    {{"--", "--stats"}, "error: unexpected argument '--stats'"},
    {{"-"}, "error: unexpected argument '-'"},
};

// Turns one parse into a single string, so that options and errors can be compared with the same
// table column.
std::string parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv = {"prog"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The comparison is of pointers, not text, so it notices even two equal arguments changing
  // places.
  const std::vector<const char*> before = argv;
  std::string error;
  const auto given = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), kAccepted, error);
  EXPECT_EQ(argv, before) << "argv was reordered";
  // A failure discards the options read before it: "--stats --gif" yields just the error, with no
  // trace of stats.
  if (!given) return "error: " + error;
  std::string text;
  // option.name is the full accepted name, even where the argument was shortened or given as "-h".
  for (const GivenOption& option : *given) text += std::string(option.name) + "=" + option.value + ";";
  return text;
}

TEST(CommandLine, ReadsTheGnuFormsAndRefusesTheRestInOneLine) {
  // One process parses every line in turn, as the tests of both executables do.
  for (const Case& c : kCases) {
    // The joined arguments serve only to identify the failing row.
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    const std::string got = parse(c.args);
    EXPECT_EQ(got, c.expected) << shown;
    EXPECT_EQ(got.find('\n'), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace hosts
