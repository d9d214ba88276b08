/*
 * Computes where a picture lands in its box in two steps: FittedSize picks the drawn size, and
 * FitPicture centres it. The scaled side goes through MulDivRound, which works in 64 bits so that
 * the product of two ints cannot overflow before the division.
 */
#include "picture/PictureFit.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace glint {

int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const uint64_t magnitude = static_cast<uint64_t>(std::llabs(product));
  const uint64_t divisor = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(c)));
  // Adding half the divisor rounds halves up, and doing so on magnitudes makes that away from
  // zero: 5 / 2 gives (5 + 1) / 2 = 3, and -5 / 2 gives -3.
  const uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (quotient > static_cast<uint64_t>(std::numeric_limits<int>::max())) return -1;
  return negative ? -static_cast<int>(quotient) : static_cast<int>(quotient);
}

namespace {

TPictureSize FittedSize(int boxWidth, int boxHeight, int width, int height) {
  // Nothing to draw into, or nothing to draw: no ratio to compare.
  if (boxWidth <= 0 || boxHeight <= 0 || width <= 0 || height <= 0) return {0, 0};
  if (width < boxWidth && height < boxHeight) return {width, height};
  // A picture relatively wider than the box fills its width: 4000 x 3000 in 800 x 800 compares
  // 1.33 with 1 and becomes 800 x 600, placed at top 100.
  if (static_cast<double>(width) / height > static_cast<double>(boxWidth) / boxHeight)
    return {boxWidth, MulDivRound(boxWidth, height, width)};
  return {MulDivRound(boxHeight, width, height), boxHeight};
}

}  // namespace

TPicturePlace FitPicture(int boxWidth, int boxHeight, int width, int height) {
  const TPictureSize size = FittedSize(boxWidth, boxHeight, width, height);
  if (size.Width <= 0 || size.Height <= 0) return {};
  const int left = size.Width < boxWidth ? (boxWidth - size.Width) / 2 : 0;
  const int top = size.Height < boxHeight ? (boxHeight - size.Height) / 2 : 0;
  return {left, top, left + size.Width, top + size.Height};
}

}  // namespace glint
