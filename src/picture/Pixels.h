#pragma once
// A picture's pixels as every decoder here hands them over and as they are drawn.
#include <cstdint>
#include <vector>

namespace glint {

// 32-bit premultiplied BGRA, top row first, rows without padding.
struct TPixels {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Data;
};

}  // namespace glint
