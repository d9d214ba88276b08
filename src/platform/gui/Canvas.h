#pragma once
// The font a form gives its controls, and the canvas that paint handlers draw on.
#include <windows.h>

#include <string>

#include "platform/gui/Color.h"
#include "platform/gui/Graphic.h"

namespace glint {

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

  // Binds a canvas to the DC of a paint in progress, with the font selected, for the life
  // of the object; the DC's state and the canvas are put back after, also when the paint
  // raises.
  class TPaintBinding {
   public:
    TPaintBinding(TCanvas& canvas, HDC dc, HFONT font)
        : FCanvas(canvas), FDC(dc), FSaved(SaveDC(dc)) {
      SelectObject(dc, font);
      canvas.SetHandle(dc);
    }
    ~TPaintBinding() {
      FCanvas.SetHandle(nullptr);
      RestoreDC(FDC, FSaved);
    }
    TPaintBinding(const TPaintBinding&) = delete;
    TPaintBinding& operator=(const TPaintBinding&) = delete;

   private:
    TCanvas& FCanvas;
    HDC FDC;
    int FSaved;
  };
  // The picture stretched into r.
  void StretchDraw(const RECT& r, TGraphic& graphic) { graphic.Draw(FHandle, r); }

 private:
  HDC FHandle = nullptr;
};

}  // namespace glint
