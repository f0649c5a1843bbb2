// The video BIOS (INT 10h) and the mode 13h frame buffer at A000h:0000h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vga_frame.h"

namespace platform {

inline constexpr std::uint8_t kTextMode = 0x03;
inline constexpr std::uint8_t kGraphicsMode = 0x13;
inline constexpr std::size_t kSegmentBytes = 65536;  // what segment A000h spans

// The text modes this adapter offers: 0 to 3 (CGA colour and mono) and 7 (MDA).
constexpr bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

// The BIOS data area byte at 0040h:0049h: the current video mode.
std::uint8_t BiosVideoMode();

// INT 10h AH=00h. Mode 13h clears the frame buffer to 0; a text mode (0 to 3, 7)
// clears the text screen. Modes this adapter does not offer are ignored, as the
// BIOS ignored them.
void SetVideoMode(std::uint8_t mode);

// INT 10h AX=1012h: count DAC registers from first, from 3 bytes each.
void SetDacRegisters(std::uint8_t first, std::uint16_t count, const std::uint8_t* rgb);

// Segment A000h. The hosts show its first 64000 bytes while mode 13h is set.
std::uint8_t* FrameBuffer();

void ResetVideo();

}  // namespace platform
