/*
 * Holds the graphics module's state in one record, with the operations that fill, switch, copy and
 * release its pages. InitGraphics has to run before InitPages, because it clears the page table
 * and sets the processor class that page copies depend on. Drawing code elsewhere reaches the
 * pages through ActivePage and RowOffset. A copy passes from CopyPage through MovePage to the loop
 * in move_units.
 */
#include "gfx/pages.h"

#include <cstring>

#include "gfx/cpu_detect.h"
#include "gfx/default_palette.h"
#include "gfx/test_seam.h"
#include "platform/data_segment.h"
#include "platform/video_bios.h"
#include "support/memory_block.h"

namespace gfx {
namespace {

struct PagesState {
  std::array<std::uint8_t*, kMaxPages + 1> Pages;  // entries 1 to 8; 0 unused
  std::uint16_t PageCount;
  std::uint8_t* ActivePage;
  std::uint8_t SavedVideoMode;
  std::array<std::uint16_t, kScreenHeight> RowOffset;
  ImageLoadProc ImageLoadHook;
  std::int16_t ImageCount;
};
PagesState state;
platform::ModuleData<PagesState> data(state);

void do_nothing() {}

// The range test comes first, so a number such as 9 never indexes the table.
bool present(std::uint8_t n) { return n >= 1 && n <= kMaxPages && state.Pages[n] != nullptr; }

// Going through memcpy and a local value keeps each move valid at addresses not aligned for Unit.
template <class Unit>
void move_units(const std::uint8_t* src, std::uint8_t* dst, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) {
    Unit u;
    std::memcpy(&u, src + i * sizeof(Unit), sizeof(Unit));
    std::memcpy(dst + i * sizeof(Unit), &u, sizeof(Unit));
  }
}

}  // namespace

void InitGraphics() {
  state.ImageLoadHook = &do_nothing;
  DetectCpuClass();
  // The largest entry is 199 x 320 = 63680, which still fits 16 bits.
  for (int y = 0; y < kScreenHeight; ++y) state.RowOffset[y] = static_cast<std::uint16_t>(y * kScreenWidth);
  state.ImageCount = 0;
  state.Pages.fill(nullptr);
}

void InitPages(std::uint8_t n) {
  if (n > kMaxPages) return;
  state.Pages.fill(nullptr);
  state.Pages[1] = platform::FrameBuffer();
  state.ActivePage = state.Pages[1];
  for (int k = 2; k <= n; ++k) state.Pages[k] = static_cast<std::uint8_t*>(support::AllocBlock(kPageBytes));
  state.PageCount = n;
  // Read before the mode changes; afterwards it would give the graphics mode, and RestoreTextMode
  // would return to that.
  state.SavedVideoMode = platform::BiosVideoMode();
  platform::SetVideoMode(platform::kGraphicsMode);
  SetDefaultPalette();
  for (int k = 2; k <= n; ++k) CopyPage(1, static_cast<std::uint8_t>(k));
}

void SetActivePage(std::uint8_t n) {
  if (present(n)) state.ActivePage = state.Pages[n];
}

void CopyPage(std::uint8_t from, std::uint8_t to) {
  if (present(from) && present(to)) MovePage(state.Pages[from], state.Pages[to]);
}

void MovePage(const std::uint8_t* src, std::uint8_t* dst) {
  if (src == nullptr || dst == nullptr || src == dst) return;
  // Type 5 gives class 4 and so 16000 moves of 4 bytes; type 4 gives class 3 and so 32000 moves of
  // 2.
  if (CpuClass() < 4) {
    move_units<std::uint16_t>(src, dst, kPageBytes / 2);
  } else {
    Move32(src, dst, kPageBytes);
  }
}

void Move32(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t count) {
  move_units<std::uint32_t>(src, dst, count / 4u);
}

void RestoreTextMode() {
  const std::uint8_t count = static_cast<std::uint8_t>(state.PageCount);
  // Starts at 2 because page 1 is the frame buffer, which did not come from AllocBlock.
  for (int k = 2; k <= count && k <= kMaxPages; ++k) {
    if (state.Pages[k] != nullptr) support::FreeBlock(state.Pages[k]);
  }
  state.PageCount = 1;
  state.ActivePage = state.Pages[1];
  platform::SetVideoMode(state.SavedVideoMode);
}

void SetDefaultPalette() { platform::SetDacRegisters(0, 256, DefaultPalette.data()); }

std::uint8_t* ActivePage() { return state.ActivePage; }
std::uint8_t* Page(std::uint8_t n) { return n >= 1 && n <= kMaxPages ? state.Pages[n] : nullptr; }
std::uint16_t PageCount() { return state.PageCount; }
std::uint8_t SavedVideoMode() { return state.SavedVideoMode; }
const std::array<std::uint16_t, kScreenHeight>& RowOffset() { return state.RowOffset; }

ImageLoadProc ImageLoadHook() { return state.ImageLoadHook; }
void SetImageLoadHook(ImageLoadProc hook) { state.ImageLoadHook = hook; }
std::int16_t ImageCount() { return state.ImageCount; }
void SetImageCount(std::int16_t count) { state.ImageCount = count; }

}  // namespace gfx
