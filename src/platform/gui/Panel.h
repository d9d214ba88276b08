#pragma once
// A raised panel with its caption centred; window class "TPanel", its caption also the
// window text.
#include <windows.h>

#include <functional>

#include "platform/gui/WinControl.h"

namespace glint {

// A context menu asked for: at a screen point, or at (-1, -1) from the keyboard.
using TContextPopupEvent = std::function<void(TObject* Sender, POINT At)>;

class TPanel : public TWinControl {
 public:
  TPanel(TComponent* AOwner, TWinControl* AParent);
  ~TPanel() override;

  // While the caption does not fit, hovering shows all of it in a tool tip.
  void SetHintWhenCut(bool value);
  // Whether the last paint had to cut the caption.
  bool CaptionCut() const { return FCaptionCut; }
  // The tool tip window, once made.
  HWND HintWindow() const { return FHint; }

  TNotifyEvent OnDblClick;
  TContextPopupEvent OnContextPopup;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool HasPaintContent() const override { return true; }
  void PaintContent(HDC dc) override;

 private:
  void UpdateHint();

  bool FHintWhenCut = false;
  bool FCaptionCut = false;
  HWND FHint = nullptr;
};

}  // namespace glint
