#include "hosts/terminal/terminal_capabilities.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace hosts::terminal {
namespace {

// The kitty query names an image the terminal never stores (a=q only checks).
constexpr std::string_view kKittyQuery = "\x1b_Gi=7311,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// Colour registers (XTSMGRAPHICS read), cell size in pixels, and the primary device
// attributes last: every terminal answers those, so their answer ends the wait.
constexpr std::string_view kQueries = "\x1b[?1;1;0S\x1b[16t\x1b[c";

// Numeric parameters of a CSI sequence's body ("63;1;4"); empty ones are 0.
std::vector<int> numbers(std::string_view body) {
  std::vector<int> values(1, 0);
  for (const char c : body) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = std::min(values.back() * 10 + (c - '0'), 1000000);
    }
  }
  return values;
}

long long now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void read_cell_size(int fd, TerminalCapabilities& capabilities) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  if (size.ws_xpixel < size.ws_col || size.ws_ypixel < size.ws_row) return;
  capabilities.cell_width = size.ws_xpixel / size.ws_col;
  capabilities.cell_height = size.ws_ypixel / size.ws_row;
}

bool terminfo_true_colour(const char* term) {
  if (term == nullptr || *term == '\0') return false;
  int error = 0;
  // A descriptor that is no terminal keeps setupterm from touching one; only the
  // database entry is wanted.
  if (::setupterm(const_cast<char*>(term), -1, &error) != 0) return false;
  const bool rgb = ::tigetflag(const_cast<char*>("RGB")) > 0 || ::tigetflag(const_cast<char*>("Tc")) > 0 ||
                   ::tigetnum(const_cast<char*>("colors")) >= (1 << 24);
  ::del_curterm(cur_term);
  return rgb;
}

bool locale_is_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::optional<PictureChoice> ParsePictureChoice(std::string_view text) {
  if (text.empty() || text == "auto") return PictureChoice::kAuto;
  if (text == "kitty") return PictureChoice::kKitty;
  if (text == "sixel") return PictureChoice::kSixel;
  if (text == "truecolor" || text == "24bit") return PictureChoice::kTrueColour;
  if (text == "256") return PictureChoice::kColour256;
  if (text == "ascii") return PictureChoice::kAscii;
  return std::nullopt;
}

PictureMode ChoosePictureMode(const TerminalCapabilities& capabilities, PictureChoice choice) {
  PictureMode mode;
  mode.colours = capabilities.true_colour ? CellColours::kDirect : CellColours::kXterm256;
  const PictureKind characters = capabilities.utf8 ? PictureKind::kHalfBlocks : PictureKind::kSpaces;
  switch (choice) {
    case PictureChoice::kAuto:
      mode.kind = capabilities.kitty_graphics ? PictureKind::kKitty
                  : capabilities.sixel        ? PictureKind::kSixel
                                              : characters;
      break;
    case PictureChoice::kKitty:
      mode.kind = PictureKind::kKitty;
      break;
    case PictureChoice::kSixel:
      mode.kind = PictureKind::kSixel;
      break;
    case PictureChoice::kTrueColour:
      mode = {characters, CellColours::kDirect};
      break;
    case PictureChoice::kColour256:
      mode = {characters, CellColours::kXterm256};
      break;
    case PictureChoice::kAscii:
      mode.kind = PictureKind::kSpaces;
      break;
  }
  return mode;
}

std::string DescribeMode(const PictureMode& mode) {
  const char* colours = mode.colours == CellColours::kDirect ? " in 24-bit colour" : " in 256 colours";
  switch (mode.kind) {
    case PictureKind::kKitty: return "kitty graphics";
    case PictureKind::kSixel: return "sixel";
    case PictureKind::kHalfBlocks: return std::string("half blocks") + colours;
    case PictureKind::kSpaces: return std::string("coloured spaces") + colours;
  }
  return {};
}

bool ParseReplies(std::string_view replies, TerminalCapabilities& capabilities) {
  bool attributes = false;
  std::size_t at = 0;
  while ((at = replies.find('\x1b', at)) != std::string_view::npos && at + 1 < replies.size()) {
    const char kind = replies[at + 1];
    if (kind == '_') {
      // APC ... ST: the kitty graphics answer "Gi=7311;OK".
      const std::size_t end = replies.find("\x1b\\", at + 2);
      if (end == std::string_view::npos) break;
      const std::string_view body = replies.substr(at + 2, end - at - 2);
      if (body.starts_with("Gi=7311") && body.ends_with(";OK")) capabilities.kitty_graphics = true;
      at = end + 2;
      continue;
    }
    if (kind != '[') {
      at += 1;
      continue;
    }
    std::size_t end = at + 2;
    while (end < replies.size() && (replies[end] < 0x40 || replies[end] > 0x7E)) ++end;
    if (end >= replies.size()) break;
    const char final_byte = replies[end];
    std::string_view body = replies.substr(at + 2, end - at - 2);
    const bool private_marker = !body.empty() && body[0] == '?';
    if (private_marker) body.remove_prefix(1);
    const std::vector<int> values = numbers(body);
    if (private_marker && final_byte == 'c') {
      attributes = true;
      capabilities.answers = true;
      for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] == 4) capabilities.sixel = true;
      }
    } else if (private_marker && final_byte == 'S' && values.size() >= 3 && values[0] == 1 && values[1] == 0) {
      capabilities.sixel_registers = values[2];
    } else if (!private_marker && final_byte == 't' && values.size() >= 3 && values[0] == 6 && values[1] > 0 &&
               values[2] > 0) {
      capabilities.cell_height = values[1];
      capabilities.cell_width = values[2];
    }
    at = end + 1;
  }
  return attributes;
}

void ReadEnvironment(const char* colorterm, const char* term, TerminalCapabilities& capabilities) {
  const std::string_view colour = colorterm != nullptr ? colorterm : "";
  capabilities.true_colour = colour == "truecolor" || colour == "24bit" || terminfo_true_colour(term);
  capabilities.utf8 = locale_is_utf8();
}

TerminalCapabilities ProbeTerminal(int in_fd, int out_fd, int wait_ms) {
  TerminalCapabilities capabilities;
  ReadEnvironment(std::getenv("COLORTERM"), std::getenv("TERM"), capabilities);
  // Without echo and line editing, so the answers are neither shown nor held
  // back until a newline; the settings go back as they were afterwards.
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) {
    read_cell_size(out_fd, capabilities);
    return capabilities;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  ::tcsetattr(in_fd, TCSANOW, &quiet);
  std::string queries;
  if (std::getenv("TMUX") == nullptr) queries += kKittyQuery;
  queries += kQueries;
  write_all(out_fd, queries);
  std::string replies;
  const long long deadline = now_ms() + wait_ms;
  for (;;) {
    const long long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd input{.fd = in_fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&input, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) break;
    char bytes[512];
    const ssize_t count = ::read(in_fd, bytes, sizeof bytes);
    if (count <= 0) break;
    replies.append(bytes, static_cast<std::size_t>(count));
    TerminalCapabilities found = capabilities;
    if (ParseReplies(replies, found)) break;
  }
  // The pixel size the kernel knows is the one the terminal draws with; the
  // terminal's own report stands in where the kernel has none.
  ::tcsetattr(in_fd, TCSANOW, &saved);
  ParseReplies(replies, capabilities);
  read_cell_size(out_fd, capabilities);
  return capabilities;
}

}  // namespace hosts::terminal
