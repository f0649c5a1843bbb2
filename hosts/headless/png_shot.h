// Screenshots: the 320 x 200 frame as an 8-bit indexed PNG with the DAC as its palette.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/headless/output_file.h"
#include "hosts/shared/frame_convert.h"

namespace hosts::headless {

// Encodes pixels (64000 indices, the caller's) with colours, the DAC's as the host
// shows them (DacColours), as the palette into out, created by the caller, and
// commits it. Returns false, with a
// message in error, when encoding or writing failed; out is then abandoned.
bool WriteIndexedPng(OutputFile& out, const std::uint8_t* pixels, const Rgb8Palette& colours, std::string& error);

}  // namespace hosts::headless
