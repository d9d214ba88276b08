#pragma once
// A windowed control that draws itself in Paint, on the canvas of the paint in progress.
// Its window is made when first needed, inside the parent it has by then.
#include <windows.h>

#include <string>

#include "platform/Handles.h"
#include "platform/gui/WinControl.h"

namespace glint {

class TCustomControl : public TWinControl {
 public:
  // The window class is named after the control class, so that other programs can find it.
  TCustomControl(TComponent* AOwner, const std::wstring& windowClassName);

  bool HandleAllocated() const { return Handle() != nullptr; }
  // Makes the window unless it exists, and its parent's first. Without a parent:
  // EInvalidOperation "Control '%s' has no parent window" with the control's Name.
  void HandleNeeded() override;

  // Bound to the paint's device context while Paint runs. Its font is the canvas's own
  // default, scaled to the window's DPI, not the control's.
  TCanvas& Canvas() { return FCanvas; }

 protected:
  // The background is filled with Color first.
  virtual void Paint() {}

  bool HasPaintContent() const override { return true; }
  void PaintContent(HDC dc) override;

 private:
  HFONT CanvasFont();

  std::wstring FWindowClassName;
  TCanvas FCanvas;
  TGdiObject FCanvasFont;
  int FCanvasFontPPI = 0;
};

}  // namespace glint
