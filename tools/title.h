// The "ZELTOGRAM" logo in large chrome letters.
#pragma once

#include <string_view>

#include "tools/indexed_image.h"

namespace assets {

inline constexpr std::string_view kTitle = "ZELTOGRAM";
inline constexpr int kTitleTop = 70;

void PaintTitle(IndexedImage& image);

}  // namespace assets
