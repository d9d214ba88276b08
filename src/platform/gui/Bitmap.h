#pragma once
// Bitmaps made from pixels in memory.
#include <windows.h>

#include <cstdint>

#include "platform/Handles.h"

namespace glint {

// A 32-bit DIB section of width x height holding a copy of the pixels (BGRA, top row
// first, no padding between rows). Raises EOSError when the system refuses.
TGdiObject CreateBitmap32(int width, int height, const uint32_t* pixels);

}  // namespace glint
