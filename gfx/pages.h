// Display modes and drawing pages: mode 13h with the default palette, up to eight
// 64000-byte pages (page 1 the screen itself), and the active page that all
// drawing and picture loading go to.
#pragma once

#include <array>
#include <cstdint>

namespace gfx {

inline constexpr int kPageBytes = 64000;
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kMaxPages = 8;

using ImageLoadProc = void (*)();

// The graphics module's start-up, once at program start after the exit chain's:
// identifies the processor, fills RowOffset, clears the page table, sets
// ImageLoadHook to a procedure that does nothing and ImageCount to 0.
void InitGraphics();

// Enters mode 13h with n pages: page 1 the frame buffer, pages 2 to n blocks of
// 64000 bytes from AllocBlock, each starting as a copy of the cleared screen; the
// default palette goes into the DAC; page 1 is active. A page the heap could not
// give stays absent (null) and is never copied into. n above 8 is refused.
void InitPages(std::uint8_t n);

// Makes page n active. A number outside 1 to 8 or of an absent page is refused
// and leaves the active page as it was.
void SetActivePage(std::uint8_t n);

// Copies page from onto page to; refused unless both are present.
void CopyPage(std::uint8_t from, std::uint8_t to);

// Moves 64000 bytes from src to dst, 2 bytes a move below class 4, else through
// Move32. Null addresses are refused.
void MovePage(const std::uint8_t* src, std::uint8_t* dst);

// count div 4 moves of 4 bytes, from lower to higher addresses; a remainder of 1
// to 3 bytes is not moved.
void Move32(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t count);

// Frees the off-screen pages, sets PageCount to 1, makes page 1 active (so a freed
// page never stays active) and sets the video mode found by InitPages.
void RestoreTextMode();

// Loads DefaultPalette into the DAC through the video BIOS. Called by InitPages.
void SetDefaultPalette();

// Module state, read by the drawing operations, the picture loader and tests.
std::uint8_t* ActivePage();
std::uint8_t* Page(std::uint8_t n);  // entry n of Pages, null when absent or out of range
std::uint16_t PageCount();
std::uint8_t SavedVideoMode();
const std::array<std::uint16_t, kScreenHeight>& RowOffset();

// State the image-list loader keeps in this module.
ImageLoadProc ImageLoadHook();
std::int16_t ImageCount();
void SetImageCount(std::int16_t count);

}  // namespace gfx
