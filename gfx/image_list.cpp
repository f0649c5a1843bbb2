#include "gfx/image_list.h"

#include <algorithm>
#include <array>

#include "gfx/pages.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/run_time.h"
#include "support/file_exists.h"
#include "support/memory_block.h"

namespace gfx {
namespace {

constexpr std::size_t kHeaderBytes = 4;
// ImageCount is a 16-bit signed count.
constexpr std::size_t kMaxImages = 32767;

std::int16_t stop(platform::File& file, std::size_t stored, std::int16_t result) {
  platform::CloseFile(file);
  SetImageCount(static_cast<std::int16_t>(stored));
  return result;
}

}  // namespace

std::int16_t LoadImageList(std::string_view name, ImageBlock** table, std::size_t capacity) {
  if (!support::FileExists(name)) return -1;
  const std::size_t slots = table == nullptr ? 0 : std::min(capacity, kMaxImages);
  platform::File file;
  // Should this open fail after all, the end test below finds no open file and the
  // load ends with the pending 103 and no image.
  platform::OpenFile(file, name);
  std::size_t n = 0;
  for (;;) {
    if (platform::AtEndOfFile(file)) {
      platform::CloseFile(file);
      SetImageCount(static_cast<std::int16_t>(n));
      return static_cast<std::int16_t>(platform::IOResult());
    }
    if (n == slots) return stop(file, n, -1);

    std::array<std::uint8_t, kHeaderBytes> header{};
    std::uint16_t got = 0;
    platform::ReadFile(file, header.data(), kHeaderBytes, &got);
    if (got != kHeaderBytes) {
      // A record cut inside its size words has no size to allocate by.
      platform::SetIOError(platform::kReadError);
      platform::CloseFile(file);
      SetImageCount(static_cast<std::int16_t>(n));
      return static_cast<std::int16_t>(platform::IOResult());
    }
    const auto width = static_cast<std::uint16_t>(header[0] | header[1] << 8);
    const auto height = static_cast<std::uint16_t>(header[2] | header[3] << 8);

    // The image, header included, must fit a size-prefixed block, whose 16-bit size
    // word leaves room for 65531 bytes; beyond that ImageSize would also wrap.
    if (std::uint32_t{width} * height + kHeaderBytes > static_cast<std::uint32_t>(support::kMaxBlockData)) {
      return stop(file, n, -1);
    }
    const std::uint16_t size = ImageSize(width, height);
    // Against the total of all free areas; AllocBlock then needs 4 bytes more.
    if (size > platform::HeapMemAvail()) return stop(file, n, -1);
    auto* image = static_cast<ImageBlock*>(support::AllocBlock(size));
    if (image == nullptr) return stop(file, n, -1);

    table[n] = image;
    ++n;
    if (ImageLoadProc hook = ImageLoadHook(); hook != nullptr) hook();
    image->width = width;
    image->height = height;
    // A short read records 100 and leaves the file at its end, so the next end test
    // finishes the load.
    platform::ReadFile(file, image->pixels(), static_cast<std::uint16_t>(size - kHeaderBytes));
  }
}

}  // namespace gfx
