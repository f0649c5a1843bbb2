#include "platform/interrupt_controller.h"

#include "platform/test_seam.h"

namespace platform {
namespace {

struct Pic {
  bool irq1_in_service = false;
  std::uint32_t eoi_count = 0;
};
Pic pic;

}  // namespace

// 20h, OCW2: a non-specific end of interrupt (20h) ends the highest request in
// service, which here can only be the keyboard's.
void PicOut(std::uint16_t, std::uint8_t value) {
  if ((value & 0xE0) == kEndOfInterrupt) {
    pic.irq1_in_service = false;
    ++pic.eoi_count;
  }
}

// Reading 20h gives the in-service register when OCW3 selected it; bit 1 is IRQ 1.
std::uint8_t PicIn(std::uint16_t) { return pic.irq1_in_service ? 0x02 : 0x00; }

bool KeyboardIrqInService() { return pic.irq1_in_service; }
void RaiseKeyboardIrq() { pic.irq1_in_service = true; }
std::uint32_t EndOfInterruptCount() { return pic.eoi_count; }

void ResetPic() { pic = Pic{}; }

}  // namespace platform
