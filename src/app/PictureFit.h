#pragma once
// Where the picture goes in the picture box: never enlarged; one that is smaller than the
// box both ways keeps its size, any other is scaled down to fill the box along one axis;
// centred along both.
#include <windows.h>

namespace glint {

// boxWidth x boxHeight is the box's client area; width x height the picture's size. A box
// with no area gives a rectangle with none.
RECT FitPictureRect(int boxWidth, int boxHeight, int width, int height);

}  // namespace glint
