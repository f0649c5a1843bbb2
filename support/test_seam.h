// What tests observe of the exit chain beyond what the program uses. Only tests
// include this header; the functions live in exit_chain.cpp beside the chain.
#pragma once

#include "support/exit_chain.h"

namespace support {

// The ends of the chain's list, null while it is empty.
ListNode* ExitListHead();
ListNode* ExitListTail();

}  // namespace support
