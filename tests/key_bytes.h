// The set 1 bytes the keyboard delivers, as the tests of the hosts' keys watch
// them: a vector 9 handler that takes each byte off port 60h, keeps it and ends
// the interrupt, as the program's own handler would.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/interrupt_controller.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/port_bus.h"

namespace testing_support {

// The bytes delivered since RecordKeyBytes, oldest first.
inline std::vector<std::uint8_t> g_delivered;

// Puts the recording handler on vector 9, with nothing delivered yet. Called after
// PowerOn, which gives the vector its start.
inline void RecordKeyBytes() {
  g_delivered.clear();
  platform::SetInterruptVector(platform::kKeyboardVector, [] {
    g_delivered.push_back(platform::In(platform::kKeyboardDataPort));
    platform::Out(platform::kPicCommandPort, platform::kEndOfInterrupt);
  });
}

}  // namespace testing_support
