// The window host's key table as text: one line per mapped SDL scancode.
#pragma once

#include <ostream>

namespace platform::headless {

// Scancode number, SDL name, make bytes, break bytes, separated by tabs; bytes as
// two-digit hex separated by spaces, the break empty for a key that sends none.
void PrintKeymap(std::ostream& out);

}  // namespace platform::headless
