/*
 * Narrows down the processor through a chain of probes and stores the answer in shared state,
 * which the accessors return without probing again.
 */
#include "gfx/cpu_detect.h"

#include "platform/cpu_probe.h"
#include "platform/data_segment.h"

namespace gfx {
namespace {

struct CpuState {
  std::uint16_t CpuType;
  std::uint8_t CpuClass;
};
CpuState state;
platform::ModuleData<CpuState> data(state);

}  // namespace

std::uint16_t DetectCpu() {
  std::uint16_t type = 0;
  // The 8086 shifts by the full 32 and leaves 0; the 80186 masks the count to five bits, so the
  // value survives.
  if (!platform::ProbePushKeepsStackPointer()) {
    // The popped value is the decremented stack pointer, never 0.
    type = platform::ProbeShiftBy32(0xFFFE) == 0 ? 0 : 1;
  } else {
    if (platform::ProbeSgdtLastByte() == 0xFF) {
      type = 2;
    } else {
      type = platform::ProbeAlignmentFlagToggles() ? 6 : 4;
    }
    // Moves an even type to its odd neighbour, such as 4 to 5.
    if (platform::ProbeProtectionEnable()) ++type;
  }
  state.CpuType = type;
  return type;
}

void DetectCpuClass() {
  const std::uint16_t type = DetectCpu();
  // Without the test, type 0 would wrap to class 255.
  state.CpuClass = static_cast<std::uint8_t>(type < 2 ? 0 : type - 1);
}

std::uint16_t CpuType() { return state.CpuType; }
std::uint8_t CpuClass() { return state.CpuClass; }

}  // namespace gfx
