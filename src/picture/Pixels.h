#pragma once
// A picture's pixels as every decoder here hands them over and as they are drawn.
#include <cstdint>
#include <limits>
#include <vector>

namespace glint {

// 32-bit premultiplied BGRA, top row first, rows without padding.
struct TPixels {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Data;
};

// a * b, or false when it does not fit in 64 bits without sign: every size and stride of a
// pixel buffer is worked out through this.
inline bool CheckedMultiply(uint64_t a, uint64_t b, uint64_t& product) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
  product = a * b;
  return true;
}

}  // namespace glint
