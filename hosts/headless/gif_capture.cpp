#include "hosts/headless/gif_capture.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "hosts/shared/frame_convert.h"

namespace hosts::headless {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr std::array<int, 7> kDelays = {3, 3, 3, 3, 3, 3, 2};

void fill_map(ColorMapObject* map, const platform::DacTable& dac) {
  Rgb8Palette colours;
  ExpandDac(dac, colours);
  for (int i = 0; i < 256; ++i) map->Colors[i] = {colours[i].red, colours[i].green, colours[i].blue};
}

}  // namespace

struct GifCapture::File {
  GifFileType* gif = nullptr;
  ColorMapObject* map = nullptr;
  bool failed = false;
};

GifCapture::GifCapture() = default;

GifCapture::~GifCapture() {
  std::string ignored;
  Close(ignored);
}

bool GifCapture::Open(const std::string& path, std::string& error) {
  // Opened here rather than by giflib, which would create the file readable by its
  // owner only; this way the umask decides, as for the PNG shots.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path;
    return false;
  }
  int code = 0;
  GifFileType* gif = EGifOpenFileHandle(fd, &code);
  if (gif == nullptr) {
    ::close(fd);
    error = "cannot write " + path + ": " + GifErrorString(code);
    return false;
  }
  file_ = std::make_unique<File>();
  file_->gif = gif;
  file_->map = GifMakeMapObject(256, nullptr);
  EGifSetGifVersion(gif, true);
  return true;
}

void GifCapture::Offer(const std::uint8_t* pixels, const platform::DacTable& dac) {
  if (!file_ || file_->failed) return;
  if (offered_++ % 2 != 0) return;
  GifFileType* gif = file_->gif;
  fill_map(file_->map, dac);
  bool ok = true;
  if (written_ == 0) {
    // The first frame's colours serve as the global table; a loop extension makes
    // the animation repeat, as the intro does.
    ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, file_->map) == GIF_OK;
    static const GifByteType netscape[] = "NETSCAPE2.0";
    static const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, netscape) == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.DelayTime = kDelays[written_ % kDelays.size()];
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
  // Palette cycling changes colours everywhere, so every frame is whole, with its
  // own colour table.
  ok = ok && EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, written_ == 0 ? nullptr : file_->map) == GIF_OK;
  std::array<GifPixelType, kWidth> row{};
  for (int y = 0; ok && y < kHeight; ++y) {
    std::memcpy(row.data(), pixels + y * kWidth, kWidth);
    ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
  }
  if (ok) {
    ++written_;
  } else {
    file_->failed = true;
  }
}

bool GifCapture::Close(std::string& error) {
  if (!file_) return true;
  bool ok = !file_->failed;
  int code = 0;
  if (EGifCloseFile(file_->gif, &code) != GIF_OK) ok = false;
  GifFreeMapObject(file_->map);
  file_.reset();
  if (!ok) error = "writing the GIF failed";
  return ok;
}

}  // namespace hosts::headless
