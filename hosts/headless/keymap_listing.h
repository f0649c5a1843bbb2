// The window host's key table as text: one line per mapped SDL scancode.
#pragma once

#include <ostream>
#include <string_view>

#include "hosts/shared/scancode_set1.h"

namespace hosts::headless {

// The name SDL 2 gives the key's scancode (SDL_GetScancodeName), without SDL.
std::string_view SdlScancodeName(const Set1Key& key);

// Scancode number, SDL name, make bytes, break bytes, separated by tabs; bytes as
// two-digit hex separated by spaces, the break empty for a key that sends none.
void PrintKeymap(std::ostream& out);

}  // namespace hosts::headless
