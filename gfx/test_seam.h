// What tests set or observe in the graphics module beyond what the program uses:
// the image-list loader's hook, which the program itself never changes. Only
// tests include this header; the function lives in pages.cpp beside the hook.
#pragma once

#include "gfx/pages.h"

namespace gfx {

// Replaces ImageLoadHook, which InitGraphics sets to a procedure that does nothing.
void SetImageLoadHook(ImageLoadProc hook);

}  // namespace gfx
