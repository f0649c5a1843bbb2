// Screenshots: the 320 x 200 frame as an 8-bit indexed PNG with the DAC as its palette.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vga_dac.h"

namespace hosts::headless {

// Writes pixels (64000 indices) with the DAC's 6-bit levels expanded to 8 bits.
// Returns false, with a message in error, when the file cannot be written.
bool WriteIndexedPng(const std::string& path, const std::uint8_t* pixels, const platform::DacTable& dac, std::string& error);

}  // namespace hosts::headless
