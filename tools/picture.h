// The intro's backdrop: title over a sunset, the scroller band framed by rails, a rolling floor.
#pragma once

#include "tools/indexed_image.h"

namespace assets {

IndexedImage RenderPicture();

}  // namespace assets
