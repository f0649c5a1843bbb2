// The keyboard and its controller: bytes of scan code set 1 that the keyboard
// sends, one at a time, on port 60h, each raising IRQ 1 on vector 9.
//
// Delivery points. A host queues bytes here at any time; they reach the handler on
// vector 9 only at the program's own thread's delivery points, so every run is
// deterministic: at each frame point, right after a command to the keyboard, and
// whenever the program polls its key state (DeliverKeyboardBytes). Each queued
// byte is delivered once, in order, and a byte is only delivered while no earlier
// keyboard interrupt is still in service, so two handler runs never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr std::uint16_t kKeyboardDataPort = 0x60;
inline constexpr std::uint16_t kSystemControlPort = 0x61;
inline constexpr std::uint16_t kKeyboardStatusPort = 0x64;

inline constexpr std::uint8_t kKeyboardResetCommand = 0xFF;
inline constexpr std::uint8_t kKeyboardAck = 0xFA;
inline constexpr std::uint8_t kKeyboardSelfTestPassed = 0xAA;

// Host side: bytes the keyboard sends, in order.
void QueueKeyboardBytes(std::span<const std::uint8_t> bytes);

// A delivery point: delivers queued bytes to vector 9 one by one while the
// interrupt controller accepts them.
void DeliverKeyboardBytes();

// Port handlers. 60h read: the byte being delivered (the last one again when
// nothing new came, as the controller's output latch keeps it); 60h write: a
// command to the keyboard, FFh resets it and it answers FAh then AAh. 61h: system
// control port B, kept as written (bit 7 pulses acknowledge the byte). 64h read:
// status, bit 0 set while a byte waits.
std::uint8_t KeyboardControllerIn(std::uint16_t port);
void KeyboardControllerOut(std::uint16_t port, std::uint8_t value);

void ResetKeyboardController();

}  // namespace platform
