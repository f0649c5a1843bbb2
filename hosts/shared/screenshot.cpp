#include "hosts/shared/screenshot.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "hosts/shared/data_directory.h"
#include "hosts/shared/console_font.h"
#include "hosts/shared/frame_shot.h"
#include "hosts/shared/png_writer.h"
#include "platform/dos_file.h"
#include "platform/vga_dac.h"
#include "platform/vga_frame.h"
#include "platform/video_bios.h"

namespace hosts {
namespace {

constexpr std::uint8_t kBreakBit = 0x80;
constexpr std::uint8_t kExtendedPrefix = 0xE0;
constexpr std::uint8_t kPausePrefix = 0xE1;
constexpr int kPauseLength = 6;  // E1 1D 45 E1 9D C5
constexpr std::uint8_t kLeftShiftMake = 0x2A;
constexpr std::uint8_t kRightShiftMake = 0x36;
// How much lower the clip maker's priority is than the intro's.
constexpr int kClipNiceness = 10;

// Clip makers started and not yet collected, with the file each writes.
std::vector<std::pair<pid_t, std::string>>& clip_makers() {
  static std::vector<std::pair<pid_t, std::string>> makers;
  return makers;
}

std::string shell_word(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:,=+") ==
                           std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
// Names tried for one frame before giving up: a folder holding this many kept
// copies of one frame is left alone.
constexpr int kMaxCopies = 1000;

// The error_code overload keeps a missing or unreadable path from throwing; it just counts as no
// folder.
bool is_folder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// XDG_PICTURES_DIR's value in user-dirs.dirs: a quoted "$HOME/..." or absolute path.
std::string pictures_from_user_dirs(const std::string& file, const char* home) {
  std::ifstream in(file);
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  for (std::string line; std::getline(in, line);) {
    // The key must start the line, so commented-out entries do not match. The first match decides,
    // even when its value is rejected.
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
    value = value.substr(1, value.size() - 2);
    constexpr std::string_view kHome = "$HOME";
    // With home /home/user, "$HOME/Pictures" gives /home/user/Pictures. "$HOMEWORK" is not
    // expanded, and fails the absolute path test below.
    if (value.rfind(kHome, 0) == 0 && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      if (home == nullptr || *home == '\0') return "";
      return home + value.substr(kHome.size());
    }
    return value.empty() || value.front() != '/' ? "" : value;
  }
  return "";
}

std::string with_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The stop signals held back in this thread while a frame is being kept: one that
// arrives meanwhile (a second one included, which ends the process) takes effect
// once both files are whole under their names.
class HeldStopSignals {
 public:
  HeldStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  ~HeldStopSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HeldStopSignals(const HeldStopSignals&) = delete;
  HeldStopSignals& operator=(const HeldStopSignals&) = delete;

 private:
  sigset_t previous_{};
};

// A fresh hidden file beside path (".NAME.XXXXXX" in its folder) with the
// permission bits a plain create would give; -1 with errno when it cannot be made.
int create_beside(const std::string& path, std::string& temporary) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  temporary = path.substr(0, name_at) + "." + path.substr(name_at) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

// Encodes a picture through a sink, false with the reason on a failure.
using Encode = std::function<bool(const PngSink& sink, std::string& error)>;

// Encodes the picture into fd and closes it; false, with the reason, on any failure.
bool write_shot(int fd, const Encode& encode, std::string& error) {
  int write_errno = 0;
  const auto sink = [&](const std::uint8_t* data, std::size_t size) {
    while (size > 0 && write_errno == 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0) {
        if (errno != EINTR) write_errno = errno;
        continue;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  };
  const bool encoded = encode(sink, error);
  if (write_errno == 0 && ::fsync(fd) != 0) write_errno = errno;
  if (::close(fd) != 0 && write_errno == 0) write_errno = errno;
  if (!encoded) return false;
  if (write_errno != 0) {
    error = std::strerror(write_errno);
    return false;
  }
  return true;
}

// Writes the shot into a hidden file beside path; its name in temporary, or false
// with the reason (naming path) and nothing left.
bool write_beside(const std::string& path, const Encode& encode, std::string& temporary, std::string& error) {
  const int fd = create_beside(path, temporary);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string why;
  if (!write_shot(fd, encode, why)) {
    ::unlink(temporary.c_str());
    error = path + ": " + why;
    return false;
  }
  return true;
}

// Gives the whole file temporary the name path, only when path does not exist;
// false with errno (EEXIST when it does).
bool name_whole_file(const std::string& temporary, const std::string& path) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a second link never replaces
  // either.
  if (::link(temporary.c_str(), path.c_str()) != 0) return false;
  ::unlink(temporary.c_str());
  return true;
}

}  // namespace

std::string PicturesFolder(const char* (*get_env)(const char* name)) {
  if (const char* dir = get_env("XDG_PICTURES_DIR"); dir != nullptr && is_folder(dir)) return dir;
  const char* home = get_env("HOME");
  std::string config;
  if (const char* xdg = get_env("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (home != nullptr && home[0] == '/') {
    config = std::string(home) + "/.config";
  }
  if (!config.empty()) {
    const std::string dir = pictures_from_user_dirs(config + "/user-dirs.dirs", home);
    if (is_folder(dir)) return dir;
  }
  return "";
}

namespace {

// The pair of files of frame point frame in folder, each written whole by its
// encoder before either is named (KeepFrame).
KeptFrame keep_pair(const std::string& folder, std::uint32_t frame, const Encode& raw, const Encode& blocks) {
  const HeldStopSignals held;
  KeptFrame kept;
  const std::string stem = "zeltogram-frame-" + std::to_string(frame);
  kept.raw = with_folder(folder, stem + ".png");
  kept.blocks = with_folder(folder, stem + "-1600x1200.png");
  // Both files are written whole beside their names before either is named.
  std::string raw_temporary;
  std::string blocks_temporary;
  if (!write_beside(kept.raw, raw, raw_temporary, kept.error)) return kept;
  if (!write_beside(kept.blocks, blocks, blocks_temporary, kept.error)) {
    ::unlink(raw_temporary.c_str());
    return kept;
  }
  for (int copy = 1; copy <= kMaxCopies; ++copy) {
    const std::string name = copy == 1 ? stem : stem + "-" + std::to_string(copy);
    kept.raw = with_folder(folder, name + ".png");
    kept.blocks = with_folder(folder, name + "-1600x1200.png");
    if (!name_whole_file(raw_temporary, kept.raw)) {
      if (errno == EEXIST) continue;
      kept.error = kept.raw + ": " + std::strerror(errno);
      break;
    }
    if (!name_whole_file(blocks_temporary, kept.blocks)) {
      const int blocks_errno = errno;
      // The raw file goes back to its hidden name for the next pair of names.
      if (::rename(kept.raw.c_str(), raw_temporary.c_str()) != 0) ::unlink(kept.raw.c_str());
      if (blocks_errno == EEXIST) continue;
      kept.error = kept.blocks + ": " + std::strerror(blocks_errno);
      break;
    }
    kept.kept = true;
    return kept;
  }
  if (kept.error.empty()) {
    kept.error = with_folder(folder, stem + "*.png") + ": " + std::to_string(kMaxCopies) + " copies already";
  }
  ::unlink(raw_temporary.c_str());
  ::unlink(blocks_temporary.c_str());
  return kept;
}

}  // namespace

KeptFrame KeepFrame(const std::string& folder, std::uint32_t frame, const std::uint8_t* pixels,
                    const Rgb8Palette& colours) {
  const auto shot = [&](ShotKind kind) {
    return [&, kind](const PngSink& sink, std::string& error) { return EncodeShot(kind, pixels, colours, sink, error); };
  };
  return keep_pair(folder, frame, shot(ShotKind::kRaw), shot(ShotKind::kBlocks));
}

KeptFrame KeepTextScreen(const std::string& folder, std::uint32_t frame, const TextScreen& screen) {
  // Grey levels as their own indices: the dots lit at kTextGrey, and the spread
  // picture's levels between.
  Rgb8Palette greys{};
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    greys[static_cast<std::size_t>(i)] = {v, v, v};
  }
  std::vector<std::uint8_t> dots = DrawTextDots(screen, BuiltInConsoleFont());
  const std::vector<std::uint8_t> spread =
      SpreadTextDots(dots, kShotBlockWidth * platform::kFrameWidth, kShotBlockHeight * platform::kFrameHeight);
  for (std::uint8_t& dot : dots) dot = dot != 0 ? kTextGrey : 0;
  const Encode raw = [&](const PngSink& sink, std::string& error) {
    PngPicture picture;
    picture.width = kTextDotsWide;
    picture.height = kTextDotsHigh;
    picture.pixels = dots.data();
    picture.palette = &greys;
    // 720 x 400 dots over a 4:3 screen: a dot 20/27 as wide as it is high.
    picture.x_pixels_per_unit = 27;
    picture.y_pixels_per_unit = 20;
    return EncodePng(picture, sink, error);
  };
  const Encode blocks = [&](const PngSink& sink, std::string& error) {
    PngPicture picture;
    picture.width = kShotBlockWidth * platform::kFrameWidth;
    picture.height = kShotBlockHeight * platform::kFrameHeight;
    picture.pixels = spread.data();
    picture.palette = &greys;
    return EncodePng(picture, sink, error);
  };
  return keep_pair(folder, frame, raw, blocks);
}

KeptFrame KeepScreenText(std::uint32_t frame) {
  const std::string folder = PicturesFolder([](const char* name) -> const char* { return std::getenv(name); });
  return KeepTextScreen(folder, frame, CurrentTextScreen());
}

std::string KeptFrameLine(std::uint32_t frame, const KeptFrame& kept) {
  const std::string what = "zeltogram: frame " + std::to_string(frame);
  if (!kept.kept) return what + " not kept: " + kept.error;
  return what + " kept in " + kept.raw + " and " + kept.blocks;
}

KeptFrame KeepScreenFrame(std::uint32_t frame) {
  const std::string folder = PicturesFolder([](const char* name) -> const char* { return std::getenv(name); });
  Rgb8Palette colours;
  ExpandDac(platform::DacRegisters(), colours);
  return KeepFrame(folder, frame, platform::FrameBuffer(), colours);
}

std::string KeepScreen(std::uint32_t frame) { return KeptFrameLine(frame, KeepScreenFrame(frame)); }

std::string KeptFrameNotice(std::uint32_t frame, const KeptFrame& kept) {
  if (!kept.kept) return "frame " + std::to_string(frame) + " not kept";
  const std::size_t slash = kept.raw.rfind('/');
  return "frame " + std::to_string(frame) + " kept: " + (slash == std::string::npos ? kept.raw : kept.raw.substr(slash + 1));
}

std::vector<std::string> ClipArguments(const std::string& dir, std::uint32_t frame, const std::string& file,
                                       const std::vector<KeyPath::Delivery>& keys) {
  const std::uint32_t first = frame > kClipFrames ? frame - kClipFrames + 1 : 1;
  std::vector<std::string> args = {"--dir",        dir,   "--frames",   std::to_string(frame),
                                   "--video",      file,  "--video-from", std::to_string(first),
                                   "--video-to",   std::to_string(frame)};
  for (const KeyPath::Delivery& delivery : keys) {
    if (delivery.frame > frame) break;
    std::string bytes;
    for (std::uint8_t b : delivery.bytes) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%s%02X", bytes.empty() ? "" : ",", b);
      bytes += digits;
    }
    args.push_back("--key");
    args.push_back(std::to_string(delivery.frame) + ":" + bytes);
  }
  return args;
}

std::string KeepLastSeconds(std::uint32_t frame, const std::vector<KeyPath::Delivery>& keys) {
  const std::string what = "zeltogram: the last ten seconds at frame " + std::to_string(frame);
  if (frame == 0) return what + " not kept: no frame has been drawn yet";
  const std::string folder = PicturesFolder([](const char* name) -> const char* { return std::getenv(name); });
  std::string file;
  for (int copy = 1; copy <= kMaxCopies; ++copy) {
    std::string name = "zeltogram-clip-";
    name += std::to_string(frame);
    if (copy > 1) {
      name += '-';
      name += std::to_string(copy);
    }
    name += ".mp4";
    file = with_folder(folder, name);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) break;
  }
  std::error_code error;
  const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() /
                                     "zeltogram-capture";
  if (error) return what + " not kept: cannot find zeltogram-capture";
  const std::vector<std::string> args =
      ClipArguments(AbsoluteDirectory(platform::CurrentDirectory()), frame, file, keys);
  std::vector<char*> argv;
  const std::string tool_name = tool.string();
  argv.push_back(const_cast<char*>(tool_name.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return what + " not kept: " + std::strerror(errno);
  if (child == 0) {
    // Only what is safe between fork and exec in a process with threads.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::setpriority(PRIO_PROCESS, 0, kClipNiceness);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  clip_makers().emplace_back(child, file);
  std::string again = "zeltogram-capture";
  for (const std::string& arg : args) {
    again += ' ';
    again += shell_word(arg);
  }
  return what + " going to " + file + " (made again by: " + again + ")";
}

std::string FinishedClips() {
  std::string lines;
  auto& makers = clip_makers();
  for (auto it = makers.begin(); it != makers.end();) {
    int status = 0;
    const pid_t done = ::waitpid(it->first, &status, WNOHANG);
    if (done == 0) {
      ++it;
      continue;
    }
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      const std::string how = done < 0                ? std::string(std::strerror(errno))
                              : WIFEXITED(status)     ? "zeltogram-capture ended with " + std::to_string(WEXITSTATUS(status))
                                                      : "zeltogram-capture ended by signal " + std::to_string(WTERMSIG(status));
      lines += "zeltogram: " + it->second + " not made: " + how + "\n";
    }
    it = makers.erase(it);
  }
  return lines;
}

ScreenshotPresses TakeScreenshotKeys(std::vector<std::uint8_t>& set1, ScreenshotKeyState& state) {
  ScreenshotPresses presses;
  bool& held = state.held;
  // Where this call's Shift make went among the bytes kept, if it is there.
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  std::size_t shift_at = kNowhere;
  std::size_t out = 0;
  for (std::size_t i = 0; i < set1.size(); ++i) {
    const std::uint8_t byte = set1[i];
    if (byte == kPausePrefix) {
      // Pause's six bytes pass whole.
      for (std::size_t end = std::min(set1.size(), i + kPauseLength); i < end; ++i) set1[out++] = set1[i];
      --i;
      continue;
    }
    if (byte == kExtendedPrefix) {
      set1[out++] = byte;
      if (i + 1 < set1.size()) set1[out++] = set1[++i];
      continue;
    }
    if ((byte & ~kBreakBit) == kScreenshotMake) {
      const bool down = byte == kScreenshotMake;
      if (down && !held) {
        (state.shift ? presses.clip : presses.frame) = true;
        if (state.shift && shift_at != kNowhere) {
          std::move(set1.begin() + static_cast<std::ptrdiff_t>(shift_at + 1),
                    set1.begin() + static_cast<std::ptrdiff_t>(out), set1.begin() + static_cast<std::ptrdiff_t>(shift_at));
          --out;
          shift_at = kNowhere;
          state.drop_shift_break = true;
        }
      }
      held = down;
      continue;
    }
    if ((byte & ~kBreakBit) == kLeftShiftMake || (byte & ~kBreakBit) == kRightShiftMake) {
      const bool down = (byte & kBreakBit) == 0;
      if (down && !state.shift) shift_at = out;
      if (!down) shift_at = kNowhere;
      state.shift = down;
      if (!down && state.drop_shift_break) {
        state.drop_shift_break = false;
        continue;
      }
    }
    set1[out++] = byte;
  }
  set1.resize(out);
  return presses;
}

}  // namespace hosts
