// The processor's instruction-level quirks, as probes that tell its generation:
// the answers an x86 of each model gives, so every path of the detection can run.
#pragma once

#include <cstdint>

namespace platform {

enum class CpuModel : std::uint8_t {
  k8086,
  k80186,
  k80286,
  k80286Protected,
  k80386,
  k80386Virtual86,
  k80486,
  k80486Virtual86,  // what a modern host looks like from inside a DOS box
};

void SetCpuModel(CpuModel model);

// PUSH SP: true when the value pushed is the stack pointer from before the push
// (80286 and later); the 8086 family pushes the decremented value.
bool ProbePushKeepsStackPointer();
// SHL of a non-zero value by a count of 32: the 8086 shifts the whole count and
// gives 0; the 80186 masks the count to 5 bits and gives the value back.
std::uint16_t ProbeShiftBy32(std::uint16_t value);
// SGDT's sixth byte: the 80286 stores FFh there, later processors the base's top byte.
std::uint8_t ProbeSgdtLastByte();
// Inverting EFLAGS bit 18 (alignment check): only the 80486 and later keep the change.
bool ProbeAlignmentFlagToggles();
// SMSW bit 0, protection enable: set under a memory manager (virtual-8086 mode).
bool ProbeProtectionEnable();

}  // namespace platform
