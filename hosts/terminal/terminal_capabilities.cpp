#include "hosts/terminal/terminal_capabilities.h"
// Before term.h, whose macros (columns, lines, ...) would rename its fields.
#include "hosts/terminal/terminal_session.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace hosts::terminal {
namespace {

// A one-pixel image sent (its answer: the terminal has kitty graphics), edited in
// place (its answer: the terminal edits images, which some that take the image
// neither do nor answer), then deleted.
constexpr std::string_view kKittyQuery =
    "\x1b_Gi=7311,s=1,v=1,a=t,t=d,f=24;AAAA\x1b\\\x1b_Ga=f,r=1,i=7311,s=1,v=1,f=24,x=0,y=0;AAAA\x1b\\"
    "\x1b_Ga=d,d=I,i=7311,q=2\x1b\\";
// Colour registers and the largest sixel image (XTSMGRAPHICS read), and the cell
// size and the text area's in pixels.
constexpr std::string_view kSizeQueries = "\x1b[?1;1;0S\x1b[?2;1;0S\x1b[16t\x1b[14t";
// 24-bit colour asked for: a 24-bit background set and read back (DECRQSS of the
// SGR; a terminal without it answers the nearest colour it has, or not at all),
// then default colours again; the RGB and Tc capabilities (XTGETTCAP).
constexpr std::string_view kColourQueries = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1bP+q524742;5463\x1b\\";
// The kitty keyboard protocol's flags, and the terminal's name and version
// (XTVERSION).
// The secondary device attributes (kind and version) then, for the terminals known
// by them.
constexpr std::string_view kNameQueries = "\x1b[?u\x1b[>q\x1b[>c";
// The primary device attributes last: every terminal answers those, so their
// answer ends the wait.
constexpr std::string_view kAttributesQuery = "\x1b[c";

// Values are bounded as read: no answer means a count or a size beyond this.
constexpr int kMaxNumber = 1000000;

// Numeric parameters of a CSI sequence's body ("63;1;4"); empty ones are 0.
std::vector<int> numbers(std::string_view body) {
  std::vector<int> values(1, 0);
  for (const char c : body) {
    if (c == ';' || c == ':') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = std::min(values.back() * 10 + (c - '0'), kMaxNumber);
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
  CellSizeFromTextArea(size.ws_col, size.ws_row, capabilities);
  const int width = size.ws_xpixel / size.ws_col;
  const int height = size.ws_ypixel / size.ws_row;
  if (!CellSizeKnown(width, height)) return;
  capabilities.cell_width = width;
  capabilities.cell_height = height;
}

// Whether terminfo's entry for term has 24-bit colour, and how many colours it says.
bool terminfo_colours(const char* term, int& colours) {
  colours = 0;
  if (term == nullptr || *term == '\0') return false;
  int error = 0;
  // A descriptor that is no terminal keeps setupterm from touching one; only the
  // database entry is wanted.
  if (::setupterm(const_cast<char*>(term), -1, &error) != 0) return false;
  colours = std::max(::tigetnum(const_cast<char*>("colors")), 0);
  const bool rgb = ::tigetflag(const_cast<char*>("RGB")) > 0 || ::tigetflag(const_cast<char*>("Tc")) > 0 ||
                   colours >= (1 << 24);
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

}  // namespace

bool CellSizeKnown(int cell_width, int cell_height) {
  return cell_width > 0 && cell_height > 0 && cell_width <= kMaxCellPixels && cell_height <= kMaxCellPixels;
}

std::optional<PictureChoice> ParsePictureChoice(std::string_view text) {
  if (text.empty() || text == "auto") return PictureChoice::kAuto;
  if (text == "kitty") return PictureChoice::kKitty;
  if (text == "sixel") return PictureChoice::kSixel;
  if (text == "truecolor" || text == "24bit") return PictureChoice::kTrueColour;
  if (text == "256") return PictureChoice::kColour256;
  if (text == "16") return PictureChoice::kColour16;
  if (text == "ascii") return PictureChoice::kAscii;
  return std::nullopt;
}

PictureMode ChoosePictureMode(const TerminalCapabilities& capabilities, PictureChoice choice) {
  PictureMode mode;
  const CellColours sixteen = capabilities.linux_console ? CellColours::kConsole16 : CellColours::kAnsi16;
  mode.colours = capabilities.true_colour                                  ? CellColours::kDirect
                 : capabilities.linux_console                              ? CellColours::kConsole16
                 : capabilities.colours == 8 || capabilities.colours == 16 ? CellColours::kAnsi16
                                                                           : CellColours::kXterm256;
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
    case PictureChoice::kColour16:
      mode = {characters, sixteen};
      break;
    case PictureChoice::kAscii:
      mode.kind = PictureKind::kSpaces;
      break;
  }
  return mode;
}

namespace {

bool hex_name_is(std::string_view name, std::string_view hex) {
  if (name.size() != hex.size()) return false;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != hex[i]) return false;
  }
  return true;
}

// The body of a DCS string: a 24-bit colour read back as set ("1$r...48:2::1:2:3m"
// or "48;2;1;2;3"), the RGB or Tc capability present ("1+r524742..."), tmux's name
// (">|tmux 3.3a").
void read_device_string(std::string_view body, TerminalCapabilities& capabilities) {
  if (body.starts_with("1$r") && body.ends_with("m")) {
    // Split at ';' and ':'; empty fields stay (the colour space of the ':' form).
    std::vector<std::string_view> fields;
    std::string_view rest = body.substr(3, body.size() - 4);
    for (;;) {
      const std::size_t end = rest.find_first_of(";:");
      fields.push_back(rest.substr(0, end));
      if (end == std::string_view::npos || fields.size() > 64) break;
      rest.remove_prefix(end + 1);
    }
    for (std::size_t i = 0; i + 4 < fields.size(); ++i) {
      if (fields[i] != "48" || fields[i + 1] != "2") continue;
      const std::size_t first = i + 2 < fields.size() && fields[i + 2].empty() ? i + 3 : i + 2;
      if (first + 2 < fields.size() && fields[first] == "1" && fields[first + 1] == "2" && fields[first + 2] == "3") {
        capabilities.true_colour = true;
      }
    }
  } else if (body.starts_with("1+r")) {
    std::string_view names = body.substr(3);
    while (!names.empty()) {
      const std::size_t end = names.find(';');
      const std::string_view entry = names.substr(0, end);
      const std::string_view name = entry.substr(0, entry.find('='));
      if (hex_name_is(name, "524742") || hex_name_is(name, "5463")) capabilities.true_colour = true;
      if (end == std::string_view::npos) break;
      names.remove_prefix(end + 1);
    }
  } else if (body.starts_with(">|tmux ")) {
    capabilities.true_colour = true;
  }
}

}  // namespace

bool ParseReplies(std::string_view replies, TerminalCapabilities& capabilities) {
  bool attributes = false;
  std::size_t at = 0;
  while ((at = replies.find('\x1b', at)) != std::string_view::npos && at + 1 < replies.size()) {
    const char kind = replies[at + 1];
    if (kind == '_' || kind == 'P') {
      // APC ... ST: the kitty graphics answer "Gi=7311;OK"; DCS ... ST: the rest.
      const std::size_t end = replies.find("\x1b\\", at + 2);
      if (end == std::string_view::npos) break;
      const std::string_view body = replies.substr(at + 2, end - at - 2);
      if (kind == '_') {
        if (body == "Gi=7311;OK") capabilities.kitty_graphics = true;
        if (body == "Gi=7311,r=1;OK") capabilities.kitty_frame_edits = true;
      } else {
        read_device_string(body, capabilities);
      }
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
    } else if (private_marker && final_byte == 'S' && values.size() >= 4 && values[0] == 2 && values[1] == 0) {
      capabilities.sixel_width = values[2];
      capabilities.sixel_height = values[3];
    } else if (!body.empty() && body[0] == '>' && final_byte == 'c') {
      const std::vector<int> secondary = numbers(body.substr(1));
      capabilities.secondary_kind = secondary[0];
      capabilities.secondary_version = secondary.size() > 1 ? secondary[1] : 0;
    } else if (private_marker && final_byte == 'u') {
      capabilities.kitty_keyboard = true;
    } else if (!private_marker && final_byte == 't' && values.size() >= 3 && values[0] == 6 &&
               CellSizeKnown(values[2], values[1])) {
      capabilities.cell_height = values[1];
      capabilities.cell_width = values[2];
    } else if (!private_marker && final_byte == 't' && values.size() >= 3 && values[0] == 4) {
      capabilities.text_height = values[1];
      capabilities.text_width = values[2];
    }
    at = end + 1;
  }
  return attributes;
}

std::string ProbeQueries(std::string_view term, bool inside_tmux) {
  const bool shows_strings = term == "linux" || term.starts_with("linux-") || term == "dumb";
  std::string queries;
  if (!inside_tmux && !shows_strings) queries += kKittyQuery;
  queries += kSizeQueries;
  if (!shows_strings) queries += kColourQueries;
  queries += kNameQueries;
  queries += kAttributesQuery;
  return queries;
}

std::optional<bool> KnownTrueColour(std::string_view term, int secondary_kind, int secondary_version,
                                    bool zutty_variable) {
  const auto named = [&](std::string_view name) {
    return term == name || (term.starts_with(name) && term.size() > name.size() && term[name.size()] == '-');
  };
  // rxvt-unicode takes 24-bit colour and shows the nearest of its 256.
  if (named("rxvt") || secondary_kind == 85) return false;
  // st and zutty show it and say nothing; zutty calls itself xterm-256color and
  // answers as a VT520 of version 0.
  if (named("st") || zutty_variable || (secondary_kind == 64 && secondary_version == 0)) return true;
  return std::nullopt;
}

bool ReplyCollector::Feed(std::string_view bytes) {
  for (const char byte : bytes) {
    switch (state_) {
      case State::kGround:
        if (byte == '\x1b') {
          state_ = State::kEscape;
          keep(byte);
        }
        break;
      case State::kEscape:
        keep(byte);
        if (byte == '[') {
          state_ = State::kCsi;
          private_marker_ = false;
          string_bytes_ = 0;
        } else if (byte == 'P' || byte == '_' || byte == ']' || byte == '^' || byte == 'X') {
          state_ = State::kString;
          string_bytes_ = 0;
        } else {
          state_ = byte == '\x1b' ? State::kEscape : State::kGround;
        }
        break;
      case State::kCsi:
        if (string_bytes_ == 0 && byte == '?') private_marker_ = true;
        ++string_bytes_;
        if (byte == '\x1b') {
          // Cut short: a new sequence begins.
          state_ = State::kEscape;
          keep(byte);
          break;
        }
        if (string_bytes_ <= kMaxStringBytes || (byte >= 0x40 && byte <= 0x7E)) keep(byte);
        if (byte >= 0x40 && byte <= 0x7E) {
          if (byte == 'c' && private_marker_) complete_ = true;
          state_ = State::kGround;
        }
        break;
      case State::kString:
        if (byte == '\x1b') {
          state_ = State::kStringEscape;
        } else if (++string_bytes_ <= kMaxStringBytes) {
          keep(byte);
        }
        break;
      case State::kStringEscape:
        if (byte == '\\') {
          keep('\x1b');
          keep('\\');
          state_ = State::kGround;
        } else if (byte == '\x1b') {
          string_bytes_ += 1;
        } else {
          // An escape inside the string that does not end it: the string goes on.
          string_bytes_ += 2;
          state_ = State::kString;
        }
        break;
    }
  }
  return complete_;
}

void ReplyCollector::keep(char byte) {
  if (kept_.size() < kMaxReplyBytes) kept_ += byte;
}

void CellSizeFromTextArea(int across, int down, TerminalCapabilities& capabilities) {
  if (CellSizeKnown(capabilities.cell_width, capabilities.cell_height) || across <= 0 || down <= 0) return;
  const int width = capabilities.text_width / across;
  const int height = capabilities.text_height / down;
  if (!CellSizeKnown(width, height)) return;
  capabilities.cell_width = width;
  capabilities.cell_height = height;
}

void ReadEnvironment(const char* colorterm, const char* term, TerminalCapabilities& capabilities) {
  const std::string_view colour = colorterm != nullptr ? colorterm : "";
  const bool terminfo_rgb = terminfo_colours(term, capabilities.colours);
  capabilities.true_colour = colour == "truecolor" || colour == "24bit" || terminfo_rgb;
  const std::string_view name = term != nullptr ? term : "";
  capabilities.linux_console = name == "linux" || name.starts_with("linux-");
  capabilities.utf8 = locale_is_utf8();
}

TerminalCapabilities ProbeTerminal(const StopSignals& stop_signals, int wait_ms) {
  TerminalCapabilities capabilities;
  const char* term = std::getenv("TERM");
  ReadEnvironment(std::getenv("COLORTERM"), term, capabilities);
  if (!BorrowTerminal()) {
    read_cell_size(STDOUT_FILENO, capabilities);
    return capabilities;
  }
  ReplyCollector replies;
  if (WriteWithin(ProbeQueries(term != nullptr ? term : "", std::getenv("TMUX") != nullptr))) {
    const long long deadline = now_ms() + wait_ms;
    for (;;) {
      const long long left = deadline - now_ms();
      if (left <= 0 || stop_signals.Requested()) break;
      pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
      const int ready = ::poll(&input, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (input.revents & POLLIN) == 0) break;
      char bytes[512];
      const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      if (replies.Feed(std::string_view(bytes, static_cast<std::size_t>(count)))) break;
    }
  }
  ParseReplies(replies.Kept(), capabilities);
  // Kept whole or not, the attributes came: the terminal answers.
  if (replies.Complete()) capabilities.answers = true;
  const char* colorterm = std::getenv("COLORTERM");
  const std::string_view colour = colorterm != nullptr ? colorterm : "";
  if (const std::optional<bool> known =
          KnownTrueColour(term != nullptr ? term : "", capabilities.secondary_kind, capabilities.secondary_version,
                          std::getenv("ZUTTY_VERSION") != nullptr)) {
    // Where the user said 24-bit in COLORTERM, that stands.
    capabilities.true_colour = *known || colour == "truecolor" || colour == "24bit";
  }
  // The pixel size the kernel knows is the one the terminal draws with; the
  // terminal's own report stands in where the kernel has none, its text area's
  // where it reports only that.
  read_cell_size(STDOUT_FILENO, capabilities);
  return capabilities;
}

}  // namespace hosts::terminal
