// What tests observe of the emulated PC beyond what the program and the hosts use:
// counters and logs kept by the devices, and a hook at the keyboard's delivery
// points. Only tests include this header; each function lives beside the state it
// reads, in its device's source.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace platform {

// keyboard_controller: called at every delivery point before delivery, so a test
// can queue bytes at exactly the n-th point. Empty to remove.
void SetDeliveryPointObserver(std::function<void()> observer);

// keyboard_controller: how many bytes were written to port 61h, and the latest of
// them (up to 64, oldest first), for tests of the acknowledge pulse.
std::uint32_t SystemControlWrites();
std::span<const std::uint8_t> SystemControlWriteLog();

// interrupt_controller: the end-of-interrupt commands received, for tests of
// handlers.
std::uint32_t EndOfInterruptCount();

// heap: the address at which the next block goes when no free area below it fits.
void* HeapTop();

}  // namespace platform
