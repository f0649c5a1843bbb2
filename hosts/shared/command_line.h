// The executables' command lines, read with getopt_long in the GNU conventions:
// "--name VALUE", "--name=VALUE", an unambiguous abbreviation of a name, and a
// one-letter alias where an option has one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hosts {

// One option an executable accepts.
struct AcceptedOption {
  std::string_view name;  // without the leading "--"
  bool takes_value = false;
  char short_name = '\0';  // '\0' for none
  // The words the value may be, separated by '|', where the synopsis does not
  // list them; for the shell completions. Empty for any value.
  std::string_view values = {};
};

// One option as given, in command-line order.
struct GivenOption {
  std::string_view name;  // the accepted option's name, whichever spelling was used
  std::string value;      // empty for an option that takes none
};

// Reads argv[1..] against the accepted options. On an unknown or ambiguous
// option, a missing value, a value given to an option that takes none, or an
// argument that is not an option, returns nullopt with a one-line message (no
// program name, no newline) in error. What the values mean is the caller's business. Not reentrant: getopt's
// state is the process's. Called by each executable's option reader.
std::optional<std::vector<GivenOption>> ParseCommandLine(int argc, const char* const* argv,
                                                         std::span<const AcceptedOption> accepted, std::string& error);

}  // namespace hosts
