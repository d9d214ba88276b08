#include "app/PictureFit.h"

namespace glint {

RECT FitPictureRect(int boxWidth, int boxHeight, int width, int height) {
  RECT r{0, 0, boxWidth, boxHeight};
  if (width < boxWidth && height < boxHeight) {
    r.right = r.left + width;
    r.bottom = r.top + height;
  } else if (boxWidth <= 0 || boxHeight <= 0 || width <= 0 || height <= 0) {
    // Nothing to draw into, or nothing to draw: no ratio to compare, an empty rectangle.
    return RECT{0, 0, 0, 0};
  } else if (static_cast<double>(width) / height >
             static_cast<double>(boxWidth) / boxHeight) {
    r.bottom = r.top + MulDiv(boxWidth, height, width);
  } else {
    r.right = r.left + MulDiv(boxHeight, width, height);
  }
  if (r.right - r.left < boxWidth) OffsetRect(&r, (boxWidth - (r.right - r.left)) / 2, 0);
  if (r.bottom - r.top < boxHeight) OffsetRect(&r, 0, (boxHeight - (r.bottom - r.top)) / 2);
  return r;
}

}  // namespace glint
