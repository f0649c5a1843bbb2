// Writes an RGB picture as an 8-bit truecolour PNG file.
#pragma once

#include <string>

#include "tools/rgb_image.h"

namespace assets {

// Returns false, with a one-line message in error, when the file cannot be written.
// Called by zeltogram-icon.
bool WriteRgbPng(const std::string& path, const RgbImage& image, std::string& error);

}  // namespace assets
