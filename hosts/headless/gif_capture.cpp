#include "hosts/headless/gif_capture.h"

#include <gif_lib.h>

#include <array>
#include <cstring>
#include <utility>

#include "platform/vga_frame.h"

namespace hosts::headless {
namespace {

constexpr int kWidth = platform::kFrameWidth;
constexpr int kHeight = platform::kFrameHeight;
// Two VGA frames last 2 x 100 x 1796/125875 hundredths of a second.
constexpr std::uint64_t kKeptNumerator = 2 * 100 * platform::kVgaRateDenominator;
constexpr std::uint64_t kKeptDenominator = platform::kVgaRateNumerator;

// The VGA's time after kept frames, to the nearest hundredth of a second.
std::uint64_t hundredths_after(std::uint64_t kept) {
  return (2 * kept * kKeptNumerator + kKeptDenominator) / (2 * kKeptDenominator);
}

void fill_map(ColorMapObject* map, const Rgb8Palette& colours) {
  for (int i = 0; i < 256; ++i) map->Colors[i] = {colours[i].red, colours[i].green, colours[i].blue};
}

// An output function for giflib, which counts a short write as a failure.
int write_bytes(GifFileType* gif, const GifByteType* data, int size) {
  return static_cast<OutputFile*>(gif->UserData)->Write(data, static_cast<std::size_t>(size)) ? size : 0;
}

}  // namespace

int GifFrameDelay(std::uint32_t kept) {
  return static_cast<int>(hundredths_after(std::uint64_t{kept} + 1) - hundredths_after(kept));
}

struct GifCapture::Encoder {
  OutputFile out;
  GifFileType* gif = nullptr;
  ColorMapObject* map = nullptr;
  bool failed = false;

  ~Encoder() {
    if (gif != nullptr) EGifCloseFile(gif, nullptr);
    GifFreeMapObject(map);
  }
};

GifCapture::GifCapture() = default;

GifCapture::~GifCapture() { Abandon(); }

bool GifCapture::Open(OutputFile out, std::string& error) {
  auto encoder = std::make_unique<Encoder>();
  encoder->out = std::move(out);
  int code = 0;
  // UserData must point at the file's final place, so it is set before the encoder
  // is kept.
  encoder->gif = EGifOpen(&encoder->out, write_bytes, &code);
  encoder->map = GifMakeMapObject(256, nullptr);
  if (encoder->gif == nullptr || encoder->map == nullptr) {
    error = "cannot start the GIF " + encoder->out.Path() + ": " + GifErrorString(code);
    return false;
  }
  EGifSetGifVersion(encoder->gif, true);
  encoder_ = std::move(encoder);
  return true;
}

void GifCapture::Offer(const std::uint8_t* pixels, const Rgb8Palette& colours) {
  if (!encoder_ || encoder_->failed) return;
  if (offered_++ % 2 != 0) return;
  GifFileType* gif = encoder_->gif;
  fill_map(encoder_->map, colours);
  bool ok = true;
  if (written_ == 0) {
    // The first frame's colours serve as the global table; a loop extension makes
    // the animation repeat, as the intro does.
    ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, encoder_->map) == GIF_OK;
    static const GifByteType netscape[] = "NETSCAPE2.0";
    static const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, netscape) == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.DelayTime = GifFrameDelay(written_);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
  // Palette cycling changes colours everywhere, so every frame is whole, with its
  // own colour table.
  ok = ok && EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, written_ == 0 ? nullptr : encoder_->map) == GIF_OK;
  std::array<GifPixelType, kWidth> row{};
  for (int y = 0; ok && y < kHeight; ++y) {
    std::memcpy(row.data(), pixels + y * kWidth, kWidth);
    ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
  }
  if (ok) {
    ++written_;
  } else {
    encoder_->failed = true;
  }
}

bool GifCapture::Finish(std::string& error) {
  if (!encoder_) {
    error = "the GIF was not started";
    return false;
  }
  // Closing writes the trailer through the output function; the file is then whole
  // unless a write failed somewhere on the way.
  int code = 0;
  const bool encoded = EGifCloseFile(encoder_->gif, &code) == GIF_OK && !encoder_->failed;
  encoder_->gif = nullptr;
  OutputFile& out = encoder_->out;
  bool ok = false;
  if (encoded || out.Failed()) {
    // A failed write makes Commit remove the file and name the system's reason.
    ok = out.Commit(error);
  } else {
    out.Abandon();
    error = "cannot encode the GIF " + out.Path() + ": " + GifErrorString(code);
  }
  encoder_.reset();
  return ok;
}

void GifCapture::Abandon() { encoder_.reset(); }

}  // namespace hosts::headless
