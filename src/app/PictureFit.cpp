/*
 * Centres the size that FitPictureSize gives within the box: a width of 50 in a box of 101 starts
 * at x 25, the half pixel dropped.
 */
#include "app/PictureFit.h"

#include "picture/PictureFit.h"

namespace glint {

RECT FitPictureRect(int boxWidth, int boxHeight, int width, int height) {
  const TPictureSize size = FitPictureSize(boxWidth, boxHeight, width, height);
  if (size.Width <= 0 || size.Height <= 0) return RECT{0, 0, 0, 0};
  RECT r{0, 0, size.Width, size.Height};
  if (size.Width < boxWidth) OffsetRect(&r, (boxWidth - size.Width) / 2, 0);
  if (size.Height < boxHeight) OffsetRect(&r, 0, (boxHeight - size.Height) / 2);
  return r;
}

}  // namespace glint
