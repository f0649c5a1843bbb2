/*
 * Holds the current machine configuration and brings the devices and the run time to their start
 * state in one call.
 */
#include "platform/machine.h"

#include "platform/interrupt_controller.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/frame_clock.h"
#include "platform/run_time.h"
#include "platform/text_console.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace platform {
namespace {

MachineConfig config;

}  // namespace

void PowerOn(const MachineConfig& new_config) {
  // Stored before anything is reset, because StartRunTime reads the heap size back through Config.
  config = new_config;
  SetCpuModel(config.cpu);
  ResetVideo();
  ResetDac();
  ResetTextConsole();
  ResetPic();
  ResetInterruptVectors();
  ResetKeyboardController();
  ResetFrameClock();
  StartRunTime();
}

const MachineConfig& Config() { return config; }

}  // namespace platform
