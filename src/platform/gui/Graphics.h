#pragma once
// Colours, fonts and the canvas that paint handlers draw on.
#include <windows.h>

#include <cstdint>
#include <string>

namespace glint {

// An RGB value (red in the low byte), or a system colour: 0xFF000000 | COLOR_xxx.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBtnFace = 0xFF000000 | COLOR_BTNFACE;
inline constexpr TColor clWindowText = 0xFF000000 | COLOR_WINDOWTEXT;
inline constexpr TColor clMenuBar = 0xFF000000 | COLOR_MENUBAR;

COLORREF ColorToRGB(TColor color);

// Sizes given at 96 pixels per inch, scaled to the window's DPI.
inline int ScaleForPPI(int value, int ppi) { return MulDiv(value, ppi, 96); }

struct TFont {
  std::wstring Name = L"Tahoma";
  int Height = -11;  // pixels at 96 DPI; negative: character height without leading
  TColor Color = clWindowText;
};

// Draws on the DC of a paint handler; valid only while the handler runs.
class TCanvas {
 public:
  HDC Handle() const { return FHandle; }
  void SetHandle(HDC dc) { FHandle = dc; }

 private:
  HDC FHandle = nullptr;
};

}  // namespace glint
