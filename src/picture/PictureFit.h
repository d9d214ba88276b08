#pragma once
// Where a picture goes in its box: never enlarged; one that is smaller than the box both ways
// keeps its size, any other is scaled down to fill the box along one axis (MulDiv's
// rounding); centred along both. A box or a picture with no area draws nothing. The paint
// places the picture with it and the decoders decode for exactly its size. Portable: the
// fuzzer builds the decoders natively.
#if defined(_WIN32)
#include <windows.h>
#endif

namespace glint {

struct TPictureSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TPictureSize&) const = default;
};

struct TPicturePlace {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TPicturePlace&) const = default;
};

// boxWidth x boxHeight is the box's client area; width x height the picture's size as shown.
TPicturePlace FitPicture(int boxWidth, int boxHeight, int width, int height);

// The size alone.
inline TPictureSize FitPictureSize(int boxWidth, int boxHeight, int width, int height) {
  const TPicturePlace place = FitPicture(boxWidth, boxHeight, width, height);
  return {place.Right - place.Left, place.Bottom - place.Top};
}

#if defined(_WIN32)
inline RECT FitPictureRect(int boxWidth, int boxHeight, int width, int height) {
  const TPicturePlace place = FitPicture(boxWidth, boxHeight, width, height);
  return RECT{place.Left, place.Top, place.Right, place.Bottom};
}
#endif

// a * b / c rounded to the nearest integer, halves away from zero, as Win32's MulDiv; -1
// when c is 0 or the result does not fit in an int.
int MulDivRound(int a, int b, int c);

}  // namespace glint
