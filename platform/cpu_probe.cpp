/*
 * Answers processor probes from one settable model instead of executing the instructions, so
 * results follow the last SetCpuModel call.
 */
#include "platform/cpu_probe.h"

namespace platform {
namespace {

CpuModel model = CpuModel::k80486Virtual86;

// Relies on CpuModel listing older processors first.
bool at_least(CpuModel m) { return static_cast<int>(model) >= static_cast<int>(m); }

}  // namespace

void SetCpuModel(CpuModel m) { model = m; }

bool ProbePushKeepsStackPointer() { return at_least(CpuModel::k80286); }

// An 8086 shifts all 32 places, leaving 0; later processors mask the count to 5 bits, so 32
// becomes 0.
std::uint16_t ProbeShiftBy32(std::uint16_t value) {
  return model == CpuModel::k8086 ? std::uint16_t{0} : value;
}

std::uint8_t ProbeSgdtLastByte() {
  const bool is_286 = model == CpuModel::k80286 || model == CpuModel::k80286Protected;
  return is_286 ? 0xFF : 0x00;
}

bool ProbeAlignmentFlagToggles() { return at_least(CpuModel::k80486); }

bool ProbeProtectionEnable() {
  return model == CpuModel::k80286Protected || model == CpuModel::k80386Virtual86 ||
         model == CpuModel::k80486Virtual86;
}

}  // namespace platform
