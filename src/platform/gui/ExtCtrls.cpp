/*
 * Implements two painted child windows and a timer driven by window messages. The panel and the
 * paint box create their windows in the constructor and draw in PaintContent, restoring the device
 * context's state afterwards. The timer's setters all go through UpdateTimer, which makes a hidden
 * message window at the first start; TimerWndProc then passes its ticks to the handler.
 */
#include "platform/gui/ExtCtrls.h"

#include "platform/SysUtils.h"

namespace glint {
namespace {

constexpr wchar_t kTimerClass[] = L"TTimerWindow";
constexpr UINT_PTR kTimerId = 1;

// With ETO_OPAQUE and no text, the call just fills the rectangle with the background colour, so no
// brush has to be created and deleted.
void FillSolid(HDC dc, const RECT& r, COLORREF color) {
  const COLORREF old = SetBkColor(dc, color);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

}  // namespace

TPanel::TPanel(TComponent* AOwner, TWinControl* AParent) : TWinControl(AOwner, AParent) {
  TCreateParams params;
  params.ClassName = L"TPanel";
  // Without CS_DBLCLKS the window would never get the WM_LBUTTONDBLCLK that WndProc turns into
  // OnDblClick.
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
  FillSolid(dc, r, ColorToRGB(Color()));
  DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
  if (Caption().empty()) return;
  // Several lines (an error text) stay centred as a block.
  const int saved = SaveDC(dc);
  SelectObject(dc, FontHandle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(Font().Color));
  constexpr UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;
  RECT text = r;
  // Measures only: DT_CALCRECT keeps the wrapping width and sets the bottom of the copy, since
  // DT_VCENTER works for single lines only.
  DrawTextW(dc, Caption().c_str(), static_cast<int>(Caption().size()), &text, format | DT_CALCRECT);
  const int height = text.bottom - text.top;
  // With r from 1 to 99 and text 40 high, the top moves by (98 - 40) / 2 = 29 to 30. Text too tall
  // to fit starts at the top and loses its end.
  if (height < r.bottom - r.top) r.top += (r.bottom - r.top - height) / 2;
  DrawTextW(dc, Caption().c_str(), static_cast<int>(Caption().size()), &r, format);
  RestoreDC(dc, saved);
}

TPaintBox::TPaintBox(TComponent* AOwner, TWinControl* AParent) : TWinControl(AOwner, AParent) {
  TCreateParams params;
  params.ClassName = L"TPaintBox";
  params.ClassStyle = CS_HREDRAW | CS_VREDRAW;
  CreateHandle(params);
}

void TPaintBox::PaintContent(HDC dc) {
  RECT r;
  GetClientRect(Handle(), &r);
  FillSolid(dc, r, ColorToRGB(Parent() ? Parent()->Color() : Color()));
  if (!OnPaint) return;
  const int saved = SaveDC(dc);
  SelectObject(dc, FontHandle());
  FCanvas.SetHandle(dc);
  // On both ways out the canvas lets go of the context, which is valid only during this paint,
  // before its saved state is restored.
  try {
    OnPaint(this);
  } catch (...) {
    FCanvas.SetHandle(nullptr);
    RestoreDC(dc, saved);
    throw;
  }
  FCanvas.SetHandle(nullptr);
  RestoreDC(dc, saved);
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  if (FWindow) DestroyWindow(FWindow);
}

void TTimer::SetInterval(UINT value) {
  FInterval = value;
  UpdateTimer();
}

void TTimer::SetEnabled(bool value) {
  FEnabled = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  FOnTimer = std::move(handler);
  UpdateTimer();
}

// Stops the running timer and starts it again if enabled, with a nonzero interval and a handler.
// Each setter call therefore begins a full new period: at 1000 ms, a call 900 ms into a period
// puts the next tick 1000 ms after that call. A stopped timer keeps its window for the next start.
void TTimer::UpdateTimer() {
  if (FWindow) KillTimer(FWindow, kTimerId);
  if (!FEnabled || FInterval == 0 || !FOnTimer) return;
  if (!FWindow) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(ModuleInstance(), kTimerClass, &wc)) {
      wc = {};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = TimerWndProc;
      wc.hInstance = ModuleInstance();
      wc.lpszClassName = kTimerClass;
      if (!RegisterClassExW(&wc)) RaiseLastOSError();
    }
    FWindow = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ModuleInstance(), nullptr);
    if (!FWindow) RaiseLastOSError();
    // Messages sent during creation come before this pointer is set, so TimerWndProc must cope
    // with a null self.
    SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  if (!SetTimer(FWindow, kTimerId, FInterval, nullptr)) RaiseLastOSError();
}

LRESULT CALLBACK TTimer::TimerWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TTimer*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
  } else if (msg == WM_TIMER && self && wParam == kTimerId) {
    // The handler may run a nested loop for the rest of the program: it must disable the
    // timer itself when it wants to fire once.
    try {
      if (self->FOnTimer) self->FOnTimer(self);
    } catch (...) {
      HandleCallbackException(self);
    }
    return 0;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

}  // namespace glint
