#include "hosts/headless/apng_capture.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace hosts::headless {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// The VGA's frame: 1796/125875 s.
constexpr std::uint64_t kFrameNumerator = 1796;
constexpr std::uint64_t kFrameDenominator = 125875;
// The shots' pixel shape: 6 across to 5 down, the pixels tall.
constexpr std::uint32_t kPixelsAcross = 6;
constexpr std::uint32_t kPixelsDown = 5;
constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A chunk: length, type, data, the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = ::crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put32(out, static_cast<std::uint32_t>(crc));
}

// The VGA's time after frames frames, in 1/kApngDelayDenominator s, rounded.
std::uint64_t ticks_after(std::uint64_t frames) {
  const std::uint64_t numerator = frames * kFrameNumerator * kApngDelayDenominator;
  return (2 * numerator + kFrameDenominator) / (2 * kFrameDenominator);
}

struct Rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The smallest rectangle holding every pixel that differs; 1 x 1 at the corner
// when none does (a frame needs one pixel).
Rectangle changed(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& now) {
  int top = kHeight;
  int bottom = -1;
  int left = kWidth;
  int right = -1;
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* a = before.data() + y * kWidth;
    const std::uint8_t* b = now.data() + y * kWidth;
    if (std::memcmp(a, b, kWidth) == 0) continue;
    top = std::min(top, y);
    bottom = y;
    int x = 0;
    while (a[x] == b[x]) ++x;
    left = std::min(left, x);
    x = kWidth - 1;
    while (a[x] == b[x]) --x;
    right = std::max(right, x);
  }
  if (bottom < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

std::uint16_t ApngFrameDelay(std::uint32_t frame) {
  return static_cast<std::uint16_t>(ticks_after(std::uint64_t{frame} + 1) - ticks_after(frame));
}

struct ApngCapture::State {
  OutputFile out;
  // The animation's colours in the order they were first seen, and their indices.
  std::vector<Rgb8> palette;
  std::map<std::uint32_t, std::uint8_t> index_of;
  bool too_many_colours = false;
  // The last frame in the animation's indices.
  std::vector<std::uint8_t> previous = std::vector<std::uint8_t>(kWidth * kHeight);
  std::vector<std::uint8_t> current = std::vector<std::uint8_t>(kWidth * kHeight);
  // Every frame's fcTL and image chunks, and the sequence number of the next.
  std::vector<std::uint8_t> frames;
  std::uint32_t sequence = 0;
  std::uint32_t written = 0;
  bool failed = false;
};

ApngCapture::ApngCapture() = default;
ApngCapture::~ApngCapture() { Abandon(); }

void ApngCapture::Open(OutputFile out) {
  state_ = std::make_unique<State>();
  state_->out = std::move(out);
}

std::uint32_t ApngCapture::FramesWritten() const { return state_ ? state_->written : 0; }

void ApngCapture::Offer(const std::uint8_t* pixels, const Rgb8Palette& colours) {
  if (!state_ || state_->failed || state_->too_many_colours) return;
  State& s = *state_;
  // Each register's colour as an index of the animation's palette.
  std::array<std::uint8_t, 256> to_index{};
  for (int i = 0; i < 256; ++i) {
    const Rgb8& c = colours[i];
    const std::uint32_t key = (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
    auto it = s.index_of.find(key);
    if (it == s.index_of.end()) {
      if (s.palette.size() == 256) {
        s.too_many_colours = true;
        return;
      }
      it = s.index_of.emplace(key, static_cast<std::uint8_t>(s.palette.size())).first;
      s.palette.push_back(c);
    }
    to_index[i] = it->second;
  }
  for (int i = 0; i < kWidth * kHeight; ++i) s.current[i] = to_index[pixels[i]];
  const Rectangle r = s.written == 0 ? Rectangle{0, 0, kWidth, kHeight} : changed(s.previous, s.current);

  // fcTL: where the frame goes and how long it stays; it replaces what was there
  // (blend source) and stays for the next (dispose none).
  std::vector<std::uint8_t> control;
  put32(control, s.sequence++);
  put32(control, static_cast<std::uint32_t>(r.width));
  put32(control, static_cast<std::uint32_t>(r.height));
  put32(control, static_cast<std::uint32_t>(r.x));
  put32(control, static_cast<std::uint32_t>(r.y));
  put16(control, ApngFrameDelay(s.written));
  put16(control, kApngDelayDenominator);
  control.push_back(0);  // dispose: none
  control.push_back(0);  // blend: source
  put_chunk(s.frames, "fcTL", control);

  // The rectangle's rows, each with filter type 0, compressed.
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(r.height) * (r.width + 1));
  for (int y = r.y; y < r.y + r.height; ++y) {
    raw.push_back(0);
    const std::uint8_t* row = s.current.data() + y * kWidth + r.x;
    raw.insert(raw.end(), row, row + r.width);
  }
  uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> data(s.written == 0 ? 0 : 4);
  if (s.written != 0) {
    data.clear();
    put32(data, s.sequence++);
  }
  const std::size_t head = data.size();
  data.resize(head + size);
  if (::compress2(data.data() + head, &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    s.failed = true;
    return;
  }
  data.resize(head + size);
  // The first frame is the picture every reader shows; the others are fdAT.
  put_chunk(s.frames, s.written == 0 ? "IDAT" : "fdAT", data);
  std::swap(s.previous, s.current);
  ++s.written;
}

bool ApngCapture::Finish(std::string& error) {
  if (!state_) {
    error = "the animated PNG was not started";
    return false;
  }
  State& s = *state_;
  if (s.too_many_colours || s.failed) {
    error = s.too_many_colours ? "cannot write the animated PNG " + s.out.Path() +
                                     ": its frames have more than 256 colours between them"
                               : "cannot compress the animated PNG " + s.out.Path();
    s.out.Abandon();
    state_.reset();
    return false;
  }
  std::vector<std::uint8_t> head(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> header;
  put32(header, kWidth);
  put32(header, kHeight);
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit indices, deflate, no interlace
  put_chunk(head, "IHDR", header);
  std::vector<std::uint8_t> shape;
  put32(shape, kPixelsAcross);
  put32(shape, kPixelsDown);
  shape.push_back(0);  // the unit unknown: only the shape
  put_chunk(head, "pHYs", shape);
  std::vector<std::uint8_t> animation;
  put32(animation, s.written);
  put32(animation, 0);  // plays for ever, as the intro does
  put_chunk(head, "acTL", animation);
  std::vector<std::uint8_t> colours;
  for (const Rgb8& c : s.palette) colours.insert(colours.end(), {c.red, c.green, c.blue});
  put_chunk(head, "PLTE", colours);
  std::vector<std::uint8_t> end;
  put_chunk(end, "IEND", {});
  s.out.Write(head.data(), head.size());
  s.out.Write(s.frames.data(), s.frames.size());
  s.out.Write(end.data(), end.size());
  const bool ok = s.out.Commit(error);
  state_.reset();
  return ok;
}

void ApngCapture::Abandon() { state_.reset(); }

}  // namespace hosts::headless
