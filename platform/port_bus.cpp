/*
 * Picks the device for each byte read or written by its port number, and holds no state of its
 * own.
 */
#include "platform/port_bus.h"

#include "platform/interrupt_controller.h"
#include "platform/keyboard_controller.h"
#include "platform/vga_dac.h"

namespace platform {

std::uint8_t In(std::uint16_t port) {
  switch (port) {
    case kPicCommandPort: return PicIn(port);
    case kKeyboardDataPort:
    case kSystemControlPort:
    case kKeyboardStatusPort: return KeyboardControllerIn(port);
    case kDacPelMaskPort:
    case kDacReadIndexPort:
    case kDacWriteIndexPort:
    case kDacDataPort: return DacIn(port);
    default: return 0xFF;
  }
}

void Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kPicCommandPort: PicOut(port, value); break;
    case kKeyboardDataPort:
    case kSystemControlPort:
    case kKeyboardStatusPort: KeyboardControllerOut(port, value); break;
    case kDacPelMaskPort:
    case kDacReadIndexPort:
    case kDacWriteIndexPort:
    case kDacDataPort: DacOut(port, value); break;
    default: break;
  }
}

}  // namespace platform

namespace platform {

void OutString(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
  // The DAC takes the burst in one call, so whole registers are stored together instead of passing
  // the switch byte by byte. For example, 768 bytes starting at register 0 load the full table and
  // wrap the index back to 0.
  if (port == kDacDataPort) {
    DacOutData(bytes, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) Out(port, bytes[i]);
}

}  // namespace platform
