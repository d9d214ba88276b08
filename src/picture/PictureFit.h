#pragma once
// The size a picture is drawn at in its box: never enlarged; one that is smaller than the
// box both ways keeps its size, any other is scaled down to fill the box along one axis.
// Portable, so that the decoders can decode for exactly that size.

namespace glint {

struct TPictureSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TPictureSize&) const = default;
};

// boxWidth x boxHeight is the box's client area; width x height the picture's size as shown.
// A box or a picture with no area gives a size with none.
TPictureSize FitPictureSize(int boxWidth, int boxHeight, int width, int height);

// a * b / c rounded to the nearest integer, halves away from zero, as Win32's MulDiv; -1
// when c is 0 or the result does not fit in an int.
int MulDivRound(int a, int b, int c);

}  // namespace glint
