#pragma once
// A control that its OnPaint handler draws; window class "TPaintBox".
#include <windows.h>

#include "platform/gui/WinControl.h"

namespace glint {

class TPaintBox : public TWinControl {
 public:
  TPaintBox(TComponent* AOwner, TWinControl* AParent);

  // The canvas of the paint in progress.
  TCanvas& Canvas() { return FCanvas; }

  TNotifyEvent OnPaint;

 protected:
  bool HasPaintContent() const override { return true; }
  void PaintContent(HDC dc) override;

 private:
  TCanvas FCanvas;
};

}  // namespace glint
