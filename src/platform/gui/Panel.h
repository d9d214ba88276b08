#pragma once
// A raised panel with its caption centred; window class "TPanel", its caption also the
// window text.
#include <windows.h>

#include "platform/gui/WinControl.h"

namespace glint {

class TPanel : public TWinControl {
 public:
  TPanel(TComponent* AOwner, TWinControl* AParent);

  TNotifyEvent OnDblClick;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool HasPaintContent() const override { return true; }
  void PaintContent(HDC dc) override;
};

}  // namespace glint
