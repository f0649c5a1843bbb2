#include "hosts/headless/keymap_listing.h"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "hosts/shared/scancode_set1.h"

namespace hosts::headless {
namespace {

struct SdlName {
  std::uint16_t hid_usage;
  std::string_view name;
};

// SDL 2's names (SDL_GetScancodeName) where they differ from the table's own; every
// other key has the same name in both. Kept here so the listing needs no SDL; the
// window host's tests compare the whole listing with SDL itself.
constexpr SdlName kSdlNames[] = {
    {40, "Return"},       {41, "Escape"},     {45, "-"},          {46, "="},          {47, "["},
    {48, "]"},            {49, "\\"},         {51, ";"},          {52, "'"},          {53, "`"},
    {54, ","},            {55, "."},          {56, "/"},          {57, "CapsLock"},   {70, "PrintScreen"},
    {71, "ScrollLock"},   {75, "PageUp"},     {78, "PageDown"},   {83, "Numlock"},    {84, "Keypad /"},
    {85, "Keypad *"},     {86, "Keypad -"},   {87, "Keypad +"},   {99, "Keypad ."},   {100, ""},
    {101, "Application"}, {227, "Left GUI"},  {231, "Right GUI"},
};

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  char two[4];
  for (std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text;
}

}  // namespace

std::string_view SdlScancodeName(const Set1Key& key) {
  for (const SdlName& entry : kSdlNames) {
    if (entry.hid_usage == key.hid_usage) return entry.name;
  }
  return key.name;
}

void PrintKeymap(std::ostream& out) {
  for (const Set1Key& key : Set1KeyTable()) {
    out << key.hid_usage << '\t' << SdlScancodeName(key) << '\t' << hex_bytes(key.Make()) << '\t'
        << hex_bytes(key.Break()) << '\n';
  }
}

}  // namespace hosts::headless
