// The emulated PC as a whole: its configuration and the power-on reset that puts
// every device into its start state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cpu_probe.h"
#include "platform/heap.h"

namespace platform {

struct MachineConfig {
  std::uint32_t heap_size = kDefaultHeapSize;
  CpuModel cpu = CpuModel::k80486Virtual86;
};

// Resets every device (video BIOS in mode 3, frame buffer, DAC, text screen, port
// bus, keyboard controller, interrupt controller and vectors, processor model,
// frame count) and starts the run time afresh. Called by hosts before running the
// program, and by tests for a fresh machine.
void PowerOn(const MachineConfig& config = {});

const MachineConfig& Config();

}  // namespace platform
