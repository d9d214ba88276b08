#include "platform/gui/Panel.h"

#include <commctrl.h>
#include <windowsx.h>

namespace glint {

namespace {

constexpr UINT kCaptionFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;

}  // namespace

TPanel::TPanel(TComponent* AOwner, TWinControl* AParent) : TWinControl(AOwner, AParent) {
  TCreateParams params;
  params.ClassName = L"TPanel";
  params.ClassStyle = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  CreateHandle(params);
}

// The tip is owned by the form's window and goes with it when the form goes first.
TPanel::~TPanel() {
  if (FHint) DestroyWindow(FHint);
}

void TPanel::SetHintWhenCut(bool value) {
  FHintWhenCut = value;
  UpdateHint();
}

// The tip holds the whole caption, and shows only while the panel cuts it.
// Made when a caption is first cut: a panel whose text always fits costs no tip window.
void TPanel::UpdateHint() {
  const bool wanted = FHintWhenCut && FCaptionCut;
  if (!wanted && !FHint) return;
  if (!FHint) {
    // Unowned: under Wine a window owned by the form keeps the form from staying on top
    // (full screen). The tool's subclass brings the mouse to the tip all the same.
    FHint =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, ModuleInstance(), nullptr);
    if (!FHint) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(Handle());
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(FHint, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Several lines, as wide as half the screen: a long error reads as a paragraph.
    SendMessageW(FHint, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN) / 2);
    SendMessageW(FHint, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(30000, 0));
  }
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Handle();
  tool.uId = reinterpret_cast<UINT_PTR>(Handle());
  tool.lpszText = const_cast<wchar_t*>(Caption().c_str());
  SendMessageW(FHint, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(FHint, TTM_ACTIVATE, wanted, 0);
}

LRESULT TPanel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDBLCLK && OnDblClick) {
    OnDblClick(this);
    return 0;
  }
  if (msg == WM_CONTEXTMENU && OnContextPopup) {
    OnContextPopup(this, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return 0;
  }
  return TWinControl::WndProc(msg, wParam, lParam);
}

void TPanel::PaintContent(HDC dc) {
  RECT r;
  GetClientRect(Handle(), &r);
  FillSolid(dc, r, Color());
  DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
  bool cut = false;
  if (!Caption().empty()) {
    // Several lines (an error text) stay centred as a block.
    const int saved = SaveDC(dc);
    SelectObject(dc, FontHandle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(Font().Color));
    RECT text = r;
    const int length = static_cast<int>(Caption().size());
    DrawTextW(dc, Caption().c_str(), length, &text, kCaptionFormat | DT_CALCRECT);
    const int height = text.bottom - text.top;
    cut = height > r.bottom - r.top || text.right - text.left > r.right - r.left;
    if (height < r.bottom - r.top) r.top += (r.bottom - r.top - height) / 2;
    DrawTextW(dc, Caption().c_str(), length, &r, kCaptionFormat);
    RestoreDC(dc, saved);
  }
  // Paints follow every change of the caption and the size: the tip follows them here.
  if (cut != FCaptionCut || FHint) {
    FCaptionCut = cut;
    UpdateHint();
  }
}

}  // namespace glint
