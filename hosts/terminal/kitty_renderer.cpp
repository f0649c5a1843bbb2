/*
 * Turns each changed frame into kitty graphics escape sequences that carry PNGs as base64 text.
 * Render collects the changes first, then either clears and places the whole image, sends the
 * whole image again, or sends only rectangles around changed rows. All three paths end in
 * send_rectangle, which encodes into the reused png_ buffer and cuts the text into chunks. The
 * layout in geometry_ and box_ is renewed only on a full redraw.
 */
#include "hosts/terminal/kitty_renderer.h"

#include <algorithm>
#include <charconv>

#include "hosts/shared/png_writer.h"

namespace hosts::terminal {
namespace {

// The number is kImageId written out. It also stands in both control strings of send_rectangle, so
// all of them must change together.
constexpr std::string_view kDeleteImage = "\x1b_Ga=d,d=I,i=7310,q=2\x1b\\";
// The protocol's limit for the payload of one escape sequence.
constexpr std::size_t kChunk = 4096;
// Changed rows this close together go in one rectangle: a PNG of its own costs
// its palette and headers, about 850 bytes.
constexpr int kMergeGap = 4;

void append_number(std::string& out, int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Three bytes become four digits; a tail of one byte ends in two '=' and a tail of two bytes in
// one. The single byte 0xFF gives v = 0xFF0000 and so "/w==".
void append_base64(std::string& out, const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
    const char quad[4] = {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    out.append(quad, 4);
  }
  if (i < size) {
    const std::uint32_t v = std::uint32_t{data[i]} << 16 | (i + 1 < size ? std::uint32_t{data[i + 1]} << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// An indexed 8-bit PNG of the rectangle, made fast, with the frame's palette.
bool encode_indexed_png(const FrameView& frame, int left, int top, int width, int height,
                        std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  // The pixel pointer starts at the rectangle's corner while the stride stays the full frame
  // width, so no copy of the part is made here.
  const PngPicture picture{.width = width,
                           .height = height,
                           .pixels = frame.pixels + static_cast<std::size_t>(top) * kFrameWidth + left,
                           .palette = frame.palette,
                           .stride = kFrameWidth,
                           .fast = true};
  std::string error;
  return EncodePng(
      picture, [&](const std::uint8_t* data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); },
      error);
}

}  // namespace

std::string_view KittyRenderer::LeaveSequence() const { return kDeleteImage; }

void KittyRenderer::send_rectangle(const FrameView& frame, int left, int top, int width, int height, bool first,
                                   std::string& out) {
  if (!encode_indexed_png(frame, left, top, width, height, png_)) return;
  std::string control;
  if (first) {
    control = "a=T,i=7310,p=1,f=100,C=1,q=2,c=";
    append_number(control, box_.columns);
    control += ",r=";
    append_number(control, box_.rows);
  } else {
    control = "a=f,r=1,i=7310,f=100,q=2,x=";
    append_number(control, left);
    control += ",y=";
    append_number(control, top);
  }
  std::string payload;
  append_base64(payload, png_.data(), png_.size());
  // A payload of 10000 characters goes out as 4096, 4096 and 1808, with m=1, m=1 and m=0. As
  // kChunk is a multiple of 4, no group of four base64 digits is split between chunks.
  for (std::size_t at = 0; at < payload.size() || at == 0; at += kChunk) {
    const bool more = at + kChunk < payload.size();
    out += "\x1b_G";
    if (at == 0) {
      out += control;
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    out.append(payload, at, kChunk);
    out += "\x1b\\";
  }
}

// The whole frame as the image, placed at the box's top left cell.
void KittyRenderer::send_whole_image(const FrameView& frame, std::string& out) {
  out += "\x1b[";
  // Cursor positions count from 1, the box's cells from 0.
  append_number(out, box_.top + 1);
  out += ';';
  append_number(out, box_.left + 1);
  out += 'H';
  send_rectangle(frame, 0, 0, kFrameWidth, kFrameHeight, true, out);
}

void KittyRenderer::Render(const FrameView& frame, const TerminalGeometry& geometry, std::string& out) {
  const bool full = !valid_ || !(geometry == geometry_);
  TakeChanges(frame, full, changes_);
  // Leaving before kBeginUpdate is written keeps the begin and end markers paired.
  if (!changes_.Any()) return;
  out += kBeginUpdate;
  if (full) {
    geometry_ = geometry;
    box_ = FitBox(geometry);
    out += kClearBlack;
    out += kDeleteImage;
    if (box_.columns > 0) send_whole_image(frame, out);
    valid_ = true;
  } else if (box_.columns > 0 && !frame_edits_) {
    send_whole_image(frame, out);
  } else if (box_.columns > 0) {
    int y = 0;
    while (y < kFrameHeight) {
      if (changes_.Row(y).Empty()) {
        ++y;
        continue;
      }
      const int top = y;
      int bottom = y + 1;
      int first = changes_.Row(y).first;
      int end = changes_.Row(y).end;
      // bottom is the row after the last changed one and moves on with each row joined, so a chain
      // of near rows becomes one rectangle as wide as their spans together. Changed rows 10 and 15
      // join, with four unchanged rows between them; rows 10 and 16 do not.
      for (int next = y + 1; next < kFrameHeight && next <= bottom + kMergeGap; ++next) {
        if (changes_.Row(next).Empty()) continue;
        first = std::min(first, changes_.Row(next).first);
        end = std::max(end, changes_.Row(next).end);
        bottom = next + 1;
      }
      send_rectangle(frame, first, top, end - first, bottom - top, false, out);
      y = bottom;
    }
  }
  out += kEndUpdate;
}

}  // namespace hosts::terminal
