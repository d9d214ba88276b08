#include "platform/gui/Panel.h"

namespace glint {

TPanel::TPanel(TComponent* AOwner, TWinControl* AParent) : TWinControl(AOwner, AParent) {
  TCreateParams params;
  params.ClassName = L"TPanel";
  params.ClassStyle = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  CreateHandle(params);
}

LRESULT TPanel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDBLCLK && OnDblClick) {
    OnDblClick(this);
    return 0;
  }
  return TWinControl::WndProc(msg, wParam, lParam);
}

void TPanel::PaintContent(HDC dc) {
  RECT r;
  GetClientRect(Handle(), &r);
  FillSolid(dc, r, Color());
  DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
  if (Caption().empty()) return;
  // Several lines (an error text) stay centred as a block.
  const int saved = SaveDC(dc);
  SelectObject(dc, FontHandle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(Font().Color));
  constexpr UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;
  RECT text = r;
  DrawTextW(dc, Caption().c_str(), static_cast<int>(Caption().size()), &text, format | DT_CALCRECT);
  const int height = text.bottom - text.top;
  if (height < r.bottom - r.top) r.top += (r.bottom - r.top - height) / 2;
  DrawTextW(dc, Caption().c_str(), static_cast<int>(Caption().size()), &r, format);
  RestoreDC(dc, saved);
}

}  // namespace glint
