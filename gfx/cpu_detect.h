// Processor identification: which x86 generation runs the program, and whether
// DOS runs in virtual-8086 mode; the class decides how whole pages are moved.
#pragma once

#include <cstdint>

namespace gfx {

// CpuType: 0 8086/8088, 1 80186/80188, 2 80286, 3 80286 protected, 4 80386,
// 5 80386 virtual-8086, 6 80486 or later, 7 80486 or later virtual-8086.
// Stores the type in CpuType and returns it. Called by DetectCpuClass.
std::uint16_t DetectCpu();

// Sets CpuClass from DetectCpu: 0 for types 0 and 1, the type less 1 from type 2 on.
// Called by InitGraphics.
void DetectCpuClass();

std::uint16_t CpuType();
std::uint8_t CpuClass();

}  // namespace gfx
