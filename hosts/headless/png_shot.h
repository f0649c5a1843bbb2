// Screenshots: the 320 x 200 frame as an 8-bit indexed PNG with the DAC as its palette.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/headless/output_file.h"
#include "platform/vga_dac.h"

namespace hosts::headless {

// Encodes pixels (64000 indices, the caller's) with the DAC's 6-bit levels expanded
// to 8 bits into out, created by the caller, and commits it. Returns false, with a
// message in error, when encoding or writing failed; out is then abandoned.
bool WriteIndexedPng(OutputFile& out, const std::uint8_t* pixels, const platform::DacTable& dac, std::string& error);

}  // namespace hosts::headless
