#pragma once
// Sizes are given at 96 pixels per inch and scaled to the DPI of the window's monitor.
#include <windows.h>

namespace glint {

inline int ScaleForPPI(int value96, int ppi) { return MulDiv(value96, ppi, 96); }

}  // namespace glint
