#include "hosts/shared/command_line.h"

#include <getopt.h>

#include <string>

namespace hosts {
namespace {

// getopt_long's value for option i when it has no one-letter alias: above
// every char, so it cannot be taken for one.
constexpr int kLongOnlyBase = 256;

std::string dashed(std::string_view name) { return "--" + std::string(name); }

int code_of(const AcceptedOption& known, std::size_t index) {
  return known.short_name != '\0' ? static_cast<unsigned char>(known.short_name)
                                 : kLongOnlyBase + static_cast<int>(index);
}

const AcceptedOption* accepted_option(std::span<const AcceptedOption> accepted, int code) {
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (code_of(accepted[i], i) == code) return &accepted[i];
  }
  return nullptr;
}

// How many long names start with what was typed ("--gif-" for "--gif-from" and
// "--gif-to"); getopt only says that the option was not taken.
std::size_t matches(std::span<const AcceptedOption> accepted, std::string_view typed) {
  if (!typed.starts_with("--")) return 0;
  typed.remove_prefix(2);
  typed = typed.substr(0, typed.find('='));
  std::size_t n = 0;
  for (const AcceptedOption& known : accepted) n += known.name.starts_with(typed) ? 1 : 0;
  return n;
}

}  // namespace

std::optional<std::vector<GivenOption>> ParseCommandLine(int argc, const char* const* argv,
                                                         std::span<const AcceptedOption> accepted, std::string& error) {
  std::vector<std::string> names;
  names.reserve(accepted.size());
  std::vector<option> longs;
  // '-' hands back stray arguments in place (code 1) rather than moving them to the
  // end, so argv is never permuted; ':' reports a missing value apart from an
  // unknown option.
  std::string shorts = "-:";
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    names.emplace_back(accepted[i].name);
    const int has_arg = accepted[i].takes_value ? required_argument : no_argument;
    longs.push_back({names.back().c_str(), has_arg, nullptr, code_of(accepted[i], i)});
    if (accepted[i].short_name != '\0') {
      shorts += accepted[i].short_name;
      if (accepted[i].takes_value) shorts += ':';
    }
  }
  longs.push_back({});

  std::vector<GivenOption> given;
  // 0 rather than 1 makes glibc start afresh, as for a new process.
  optind = 0;
  opterr = 0;
  // In return-in-order mode getopt_long reads argv without reordering it.
  char* const* args = const_cast<char* const*>(argv);
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, args, shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    const char* typed = argv[previous < argc ? previous : argc - 1];
    if (code == 1) {
      error = "unexpected argument '" + std::string(optarg) + "'";
      return std::nullopt;
    }
    if (code == ':') {
      const AcceptedOption* known = accepted_option(accepted, optopt);
      error = (known != nullptr ? dashed(known->name) : std::string(typed)) + " needs a value";
      return std::nullopt;
    }
    if (code == '?') {
      const AcceptedOption* known = accepted_option(accepted, optopt);
      if (known != nullptr && std::string_view(typed).starts_with("--")) {
        error = dashed(known->name) + " takes no value";
      } else if (optopt != 0 && optopt < kLongOnlyBase) {
        error = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
      } else if (matches(accepted, typed) > 1) {
        error = "ambiguous option '" + std::string(typed) + "'";
      } else {
        error = "unknown option '" + std::string(typed) + "'";
      }
      return std::nullopt;
    }
    const AcceptedOption* known = accepted_option(accepted, code);
    given.push_back({known->name, optarg != nullptr ? std::string(optarg) : std::string()});
  }
  if (optind < argc) {
    // What follows "--".
    error = "unexpected argument '" + std::string(argv[optind]) + "'";
    return std::nullopt;
  }
  return given;
}

}  // namespace hosts
