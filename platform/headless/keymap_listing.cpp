/*
 * Prints the key table one line per key, with a helper turning each byte sequence into hex text.
 */
#include "platform/headless/keymap_listing.h"

#include <SDL2/SDL_scancode.h>
#include <SDL2/SDL_keyboard.h>

#include <cstdio>
#include <span>
#include <string>

#include "platform/scancode_set1.h"

namespace platform::headless {
namespace {

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  char two[4];
  for (std::uint8_t b : bytes) {
    // The space goes before each byte but the first, so nothing trails and an empty span gives an
    // empty string.
    if (!text.empty()) text += ' ';
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text;
}

}  // namespace

void PrintKeymap(std::ostream& out) {
  for (const Set1Key& key : Set1KeyTable()) {
    out << key.hid_usage << '\t' << SDL_GetScancodeName(static_cast<SDL_Scancode>(key.hid_usage)) << '\t'
        << hex_bytes(key.Make()) << '\t' << hex_bytes(key.Break()) << '\n';
  }
}

}  // namespace platform::headless
