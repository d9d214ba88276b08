#pragma once
// Colours as the forms and controls name them, and the opaque fill of a background.
#include <windows.h>

#include <cstdint>

namespace glint {

// An RGB value (red in the low byte), or a system colour: 0xFF000000 | COLOR_xxx.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBtnFace = 0xFF000000 | COLOR_BTNFACE;
inline constexpr TColor clWindowText = 0xFF000000 | COLOR_WINDOWTEXT;
inline constexpr TColor clMenuBar = 0xFF000000 | COLOR_MENUBAR;
inline constexpr TColor clWindow = 0xFF000000 | COLOR_WINDOW;
inline constexpr TColor clBtnShadow = 0xFF000000 | COLOR_BTNSHADOW;

COLORREF ColorToRGB(TColor color);

// Fills r with the colour; the DC's background colour is left as it was.
void FillSolid(HDC dc, const RECT& r, TColor color);

}  // namespace glint
