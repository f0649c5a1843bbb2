// What tests observe of the emulated PC beyond what the program and the hosts use:
// counters and logs kept by the devices, the heap's bookkeeping, the last run-time
// error, the files held open, and a hook at the keyboard's delivery points. Only
// tests and the fuzz targets include this header; each function lives beside the
// state it reads, in its device's source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace platform {

// keyboard_controller: called at every delivery point before delivery, so a test
// can queue bytes at exactly the n-th point. Empty to remove.
void SetDeliveryPointObserver(std::function<void()> observer);

// keyboard_controller: the bytes queued and not yet delivered.
std::size_t PendingKeyboardBytes();

// keyboard_controller: how many bytes were written to port 61h, and the latest of
// them (up to 64, oldest first), for tests of the acknowledge pulse.
std::uint32_t SystemControlWrites();
std::span<const std::uint8_t> SystemControlWriteLog();

// interrupt_controller: the end-of-interrupt commands received, for tests of
// handlers.
std::uint32_t EndOfInterruptCount();

// heap: the address at which the next block goes when no free area below it fits.
void* HeapTop();

// heap: true when [p, p + n) lies inside the arena.
bool HeapContains(const void* p, std::size_t n);

// heap: checks its own bookkeeping; returns a description of the first fault
// found, or an empty string. After any operation.
std::string HeapCheck();

// run_time: the error number of the run-time error that ended the last program,
// 0 if none.
int LastRunError();

// dos_file: the number of files the program holds open.
int OpenFileCount();

}  // namespace platform
