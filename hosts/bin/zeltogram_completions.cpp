// zeltogram-completions SHELL PROGRAM: prints the shell completion of zeltogram or
// zeltogram-capture for bash, zsh or fish, made from the program's own option table
// and its --help text, so an option added to the table is completed in the next
// build. Run by the build; not installed.
//
// The table gives each option's name, its one-letter alias, whether it takes a
// value, and the words it may be where the synopsis does not list them. The
// synopsis of --help names the value: "a|b|c" is completed as one of those words,
// DIR as a folder, anything ending in FILE as a file, anything else (a number, a
// size) not at all. The first line describing the option in --help
// is its description.
#include <cctype>
#include <cstdio>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/headless/capture_options.h"
#include "hosts/shared/command_line.h"
#include "hosts/shared/play_options.h"

// GCC 12 at -O3 takes the inlined insert of operator+(const char*, std::string&&)
// for an overlapping copy (-Wrestrict, a false positive of its own); this
// build-time tool joins its lines that way throughout.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

enum class ValueKind { kNone, kWords, kFolder, kFile, kFree };

struct Completed {
  std::string name;
  char short_name = '\0';
  ValueKind kind = ValueKind::kNone;
  std::vector<std::string> words;
  std::string description;
};

// The usage lines at the start of the help text: "usage: ..." and the lines
// indented under it.
std::string synopsis_of(const std::string& help) {
  std::istringstream in(help);
  std::string synopsis;
  for (std::string line; std::getline(in, line);) {
    if (!synopsis.empty() && !line.starts_with(" ")) break;
    synopsis += line + "\n";
  }
  return synopsis;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// The first clause of a help line: up to its first colon, semicolon or bracket.
std::string short_description(std::string text) {
  const auto end = text.find_first_of(";:(");
  if (end != std::string::npos) text.erase(end);
  while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.pop_back();
  return text;
}

// The value that follows NAME in the synopsis ("--dir DIR", "--look=sharp|crt"), up
// to a space or a bracket; empty where NAME takes none there.
std::string placeholder_of(const std::string& synopsis, const std::string& name) {
  for (std::size_t at = synopsis.find(name); at != std::string::npos; at = synopsis.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (after >= synopsis.size() || (synopsis[after] != ' ' && synopsis[after] != '=')) continue;
    const std::size_t end = synopsis.find_first_of("[] \n", after + 1);
    std::string value = synopsis.substr(after + 1, end == std::string::npos ? std::string::npos : end - after - 1);
    if (!value.empty()) return value;
  }
  return {};
}

// The description on NAME's own line of the help text after its first line:
// "  [-x, ]NAME[ VALUE|=VALUE]  description".
std::optional<std::string> description_of(const std::string& help, const std::string& name) {
  for (std::size_t start = help.find('\n'); start != std::string::npos;) {
    ++start;
    const std::size_t end = help.find('\n', start);
    std::string_view rest(help.data() + start, (end == std::string::npos ? help.size() : end) - start);
    start = end;
    const std::size_t indent = rest.find_first_not_of(' ');
    if (indent == 0 || indent == std::string_view::npos) continue;
    rest.remove_prefix(indent);
    if (rest.size() >= 4 && rest[0] == '-' && std::isalpha(static_cast<unsigned char>(rest[1])) != 0 &&
        rest[2] == ',' && rest[3] == ' ') {
      rest.remove_prefix(4);
    }
    if (!rest.starts_with(name)) continue;
    rest.remove_prefix(name.size());
    if (rest.size() > 1 && (rest[0] == ' ' || rest[0] == '=') && rest[1] != ' ') {
      const std::size_t value_end = rest.find(' ', 1);
      rest = value_end == std::string_view::npos ? std::string_view() : rest.substr(value_end);
    }
    const std::size_t spaces = rest.find_first_not_of(' ');
    if (spaces == std::string_view::npos || spaces < 2) continue;
    return std::string(rest.substr(spaces));
  }
  return std::nullopt;
}

std::vector<Completed> completed_options(std::span<const hosts::AcceptedOption> table, const std::string& help) {
  const std::string synopsis = synopsis_of(help);
  std::vector<Completed> options;
  for (const hosts::AcceptedOption& accepted : table) {
    Completed option;
    option.name = std::string(accepted.name);
    option.short_name = accepted.short_name;
    const std::string name = "--" + option.name;
    if (accepted.takes_value) {
      option.kind = ValueKind::kFree;
      const std::string placeholder = placeholder_of(synopsis, name);
      if (!accepted.values.empty()) {
        option.kind = ValueKind::kWords;
        option.words = split(std::string(accepted.values), '|');
      } else if (!placeholder.empty()) {
        if (placeholder.find('|') != std::string::npos) {
          option.kind = ValueKind::kWords;
          option.words = split(placeholder, '|');
        } else if (placeholder == "DIR") {
          option.kind = ValueKind::kFolder;
        } else if (placeholder.ends_with("FILE")) {
          option.kind = ValueKind::kFile;
        }
      }
    }
    if (const std::optional<std::string> line = description_of(help, name)) {
      option.description = short_description(*line);
    }
    options.push_back(std::move(option));
  }
  return options;
}

// Quoted for a shell's single quotes.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : separator) + word;
  return out;
}

// The shell function's name: bash and zsh take no '-' in it everywhere.
std::string function_name(const std::string& program) {
  std::string name = "_" + program;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

std::string bash(const std::string& program, const std::vector<Completed>& options) {
  std::string all;
  std::string cases;
  for (const Completed& o : options) {
    all += (all.empty() ? "--" : " --") + o.name;
    if (o.short_name != '\0') all += std::string(" -") + o.short_name;
    std::string reply;
    switch (o.kind) {
      case ValueKind::kWords: reply = "COMPREPLY=($(compgen -W " + quoted(joined(o.words, " ")) + " -- \"$cur\"))"; break;
      case ValueKind::kFolder: reply = "COMPREPLY=($(compgen -d -- \"$cur\"))"; break;
      case ValueKind::kFile: reply = "COMPREPLY=($(compgen -f -- \"$cur\"))"; break;
      case ValueKind::kFree: reply = "COMPREPLY=()"; break;
      case ValueKind::kNone: continue;
    }
    cases += "    --" + o.name + ") " + reply + "; return ;;\n";
  }
  const std::string function = function_name(program);
  return "# bash completion for " + program + ", made from its option table\n" + function +
         "() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  case $prev in\n" +
         cases +
         "  esac\n"
         "  case $cur in\n"
         "    --*=*) COMPREPLY=() ;;\n"
         "    *) COMPREPLY=($(compgen -W " +
         quoted(all) +
         " -- \"$cur\")) ;;\n"
         "  esac\n"
         "}\n"
         "complete -o filenames -o bashdefault -F " +
         function + " " + program + "\n";
}

// Brackets and colons end a description or a word in _arguments' option strings.
std::string zsh_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string zsh(const std::string& program, const std::vector<Completed>& options) {
  std::string option_lines;
  for (const Completed& o : options) {
    std::string action;
    switch (o.kind) {
      case ValueKind::kWords: action = ":" + o.name + ":(" + joined(o.words, " ") + ")"; break;
      case ValueKind::kFolder: action = ":" + o.name + ":_files -/"; break;
      case ValueKind::kFile: action = ":" + o.name + ":_files"; break;
      case ValueKind::kFree: action = ":" + o.name + ": "; break;
      case ValueKind::kNone: break;
    }
    const std::string described = o.description.empty() ? "" : "[" + zsh_escaped(o.description) + "]";
    const std::string value = o.kind == ValueKind::kNone ? "" : "=";
    if (o.short_name != '\0') {
      const std::string alias = std::string("-") + o.short_name;
      option_lines += "  " + quoted("(" + alias + " --" + o.name + ")") + "{" + alias + ",--" + o.name + "}" +
               quoted(described + action) + " \\\n";
    } else {
      option_lines += "  " + quoted("--" + o.name + value + described + action) + " \\\n";
    }
  }
  return "#compdef " + program + "\n# zsh completion for " + program + ", made from its option table\n" +
         "_arguments -s -S \\\n" + option_lines + "  && return 0\n";
}

std::string fish(const std::string& program, const std::vector<Completed>& options) {
  std::string out = "# fish completion for " + program + ", made from its option table\n";
  for (const Completed& o : options) {
    out += "complete -c " + program;
    if (o.short_name != '\0') out += std::string(" -s ") + o.short_name;
    out += " -l " + o.name;
    switch (o.kind) {
      case ValueKind::kWords: out += " -x -a " + quoted(joined(o.words, " ")); break;
      case ValueKind::kFolder: out += " -x -a '(__fish_complete_directories)'"; break;
      case ValueKind::kFile: out += " -r -F"; break;
      case ValueKind::kFree: out += " -x"; break;
      case ValueKind::kNone: out += " -f"; break;
    }
    if (!o.description.empty()) out += " -d " + quoted(o.description);
    out += "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: zeltogram-completions bash|zsh|fish zeltogram|zeltogram-capture\n", stderr);
    return 64;
  }
  const std::string shell = argv[1];
  const std::string program = argv[2];
  std::vector<Completed> options;
  if (program == "zeltogram") {
    options = completed_options(hosts::PlayAcceptedOptions(), hosts::PlayHelp());
  } else if (program == "zeltogram-capture") {
    options = completed_options(hosts::headless::CaptureAcceptedOptions(), hosts::headless::CaptureUsage());
  } else {
    std::fprintf(stderr, "zeltogram-completions: no program '%s'\n", program.c_str());
    return 64;
  }
  std::string text;
  if (shell == "bash") {
    text = bash(program, options);
  } else if (shell == "zsh") {
    text = zsh(program, options);
  } else if (shell == "fish") {
    text = fish(program, options);
  } else {
    std::fprintf(stderr, "zeltogram-completions: no shell '%s'\n", shell.c_str());
    return 64;
  }
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 74;
}
