/*
 * Keeps a 256-entry table of handler pointers, which an 8-bit vector number can never index out of
 * range, and supplies the handler that vector 9 holds after a reset.
 */
#include "platform/interrupt_vectors.h"

#include <array>

#include "platform/interrupt_controller.h"
#include "platform/keyboard_controller.h"
#include "platform/port_bus.h"

namespace platform {
namespace {

std::array<InterruptHandler, 256> vectors{};

}  // namespace

InterruptHandler GetInterruptVector(std::uint8_t vector) { return vectors[vector]; }
void SetInterruptVector(std::uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }

void BiosKeyboardInterrupt() {
  static_cast<void>(In(kKeyboardDataPort));
  const std::uint8_t control = In(kSystemControlPort);
  // Raising bit 7 and then writing the old value back makes the acknowledge pulse without
  // disturbing the other bits.
  Out(kSystemControlPort, control | 0x80);
  Out(kSystemControlPort, control);
  Out(kPicCommandPort, kEndOfInterrupt);
}

void ResetInterruptVectors() {
  vectors.fill(nullptr);
  vectors[kKeyboardVector] = &BiosKeyboardInterrupt;
}

}  // namespace platform
