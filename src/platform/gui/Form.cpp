#include "platform/gui/Form.h"

#include <algorithm>
#include <cstdlib>

#include "platform/OSError.h"
#include "platform/gui/Action.h"
#include "platform/gui/Application.h"

namespace glint {

namespace {

// Kept when the border style changes: the window's state, not its frame.
constexpr DWORD kStateStyles =
    WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;

// Within this many pixels (at 96 DPI) of a work area edge a moved window snaps to it.
constexpr int kSnapBuffer = 10;

DWORD FrameStyle(TBorderStyle style) {
  switch (style) {
    case TBorderStyle::bsNone:
      return WS_POPUP;
    case TBorderStyle::bsSizeToolWin:
      return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    default:
      return WS_OVERLAPPEDWINDOW;
  }
}

DWORD FrameExStyle(TBorderStyle style) {
  return style == TBorderStyle::bsSizeToolWin ? WS_EX_TOOLWINDOW : 0;
}

int ShowCommand(TWindowState state, bool activate) {
  switch (state) {
    case TWindowState::wsMinimized:
      return SW_MINIMIZE;
    case TWindowState::wsMaximized:
      return SW_SHOWMAXIMIZED;
    default:
      return activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
  }
}

RECT WorkAreaOf(HMONITOR monitor) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(monitor, &mi);
  return mi.rcWork;
}

// The start of a span of length size moved inside [low, high); a span too long starts at low.
LONG MoveSpanInside(LONG start, LONG size, LONG low, LONG high) {
  return std::max(low, std::min(start, high - size));
}

}  // namespace

RECT MoveInside(RECT r, const RECT& area) {
  const LONG width = std::min(r.right - r.left, area.right - area.left);
  const LONG height = std::min(r.bottom - r.top, area.bottom - area.top);
  const LONG left = MoveSpanInside(r.left, width, area.left, area.right);
  const LONG top = MoveSpanInside(r.top, height, area.top, area.bottom);
  return {left, top, left + width, top + height};
}

TWindowState WindowStateFromOrdinal(intptr_t ordinal) {
  switch (ordinal) {
    case 1:
      return TWindowState::wsMinimized;
    case 2:
      return TWindowState::wsMaximized;
    default:
      return TWindowState::wsNormal;
  }
}

TForm::TForm(TComponent* AOwner, const std::wstring& windowClassName)
    : TWinControl(AOwner, nullptr), FWindowClassName(windowClassName) {
  SetVisibleFlag(false);
  FPixelsPerInch = static_cast<int>(GetDpiForSystem());
  RecreateFont();
  if (Application) Application->AddForm(this);
}

// Made with the frame, form style and translucency set so far, at the client size asked for.
void TForm::HandleNeeded() {
  if (Handle()) return;
  TCreateParams params;
  params.ClassName = FWindowClassName;
  params.ClassStyle = CS_DBLCLKS;
  params.Style = FrameStyle(FBorderStyle) | WS_CLIPCHILDREN;
  params.ExStyle = FrameExStyle(FBorderStyle) |
                   (FFormStyle == TFormStyle::fsStayOnTop ? WS_EX_TOPMOST : 0) |
                   (FAlphaBlend ? WS_EX_LAYERED : 0);
  CreateHandle(params);
  if (FAlphaBlend) SetLayeredWindowAttributes(Handle(), 0, FAlphaBlendValue, LWA_ALPHA);
  if (const UINT dpi = GetDpiForWindow(Handle()); dpi && static_cast<int>(dpi) != FPixelsPerInch) {
    FPixelsPerInch = static_cast<int>(dpi);
    RecreateFont();
  }
  if (FClientSize) ApplyClientSize();
}

TForm::~TForm() {
  if (Application) Application->RemoveForm(this);
  DestroyHandle();
}

void TForm::BeforeDestruction() {
  try {
    if (OnDestroy) OnDestroy(this);
  } catch (...) {
    HandleCallbackException(this);
  }
  DestroyHandle();
}

void TForm::RecreateFont() {
  const TFont& font = Font();
  LOGFONTW lf{};
  lf.lfHeight = ScaleForPPI(font.Height, FPixelsPerInch);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  wcsncpy_s(lf.lfFaceName, font.Name.c_str(), _TRUNCATE);
  TGdiObject created(CreateFontIndirectW(&lf));
  if (!created) RaiseLastOSError();
  // The children switch to the new font before the old one is deleted.
  TGdiObject old = std::move(FFontHandle);
  FFontHandle = std::move(created);
  if (Handle()) ScaleChangedAll();
}

// A tool window shows no icon: it is spared the decoding of the icon resource.
void TForm::LoadIcons() {
  if (FBorderStyle == TBorderStyle::bsSizeToolWin) return;
  const UINT dpi = static_cast<UINT>(FPixelsPerInch);
  // The resource holds several sizes; the system picks the closest and scales it.
  auto load = [dpi](int cx, int cy) {
    return TIconHandle(static_cast<HICON>(LoadImageW(ModuleInstance(), L"MAINICON", IMAGE_ICON,
                                                     GetSystemMetricsForDpi(cx, dpi),
                                                     GetSystemMetricsForDpi(cy, dpi), 0)));
  };
  TIconHandle big = load(SM_CXICON, SM_CYICON);
  TIconHandle small = load(SM_CXSMICON, SM_CYSMICON);
  // The window keeps using the old icons until told of the new ones.
  if (big) SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.Get()));
  if (small) SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.Get()));
  if (big) FIconBig = std::move(big);
  if (small) FIconSmall = std::move(small);
}

void TForm::SetClientSize(int width96, int height96) {
  FClientSize = SIZE{width96, height96};
  if (Handle()) ApplyClientSize();
}

void TForm::ApplyClientSize() {
  RECT r{0, 0, Scale(FClientSize->cx), Scale(FClientSize->cy)};
  AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_EXSTYLE)),
                           static_cast<UINT>(FPixelsPerInch));
  SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetBorderStyle(TBorderStyle value) {
  if (FBorderStyle == value) return;
  FBorderStyle = value;
  ApplyFrameStyle();
}

// Changes the frame in place: the window, its children and what they host stay.
void TForm::ApplyFrameStyle() {
  if (!Handle()) return;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE));
  SetWindowLongPtrW(Handle(), GWL_STYLE, (style & kStateStyles) | FrameStyle(FBorderStyle));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_EXSTYLE));
  SetWindowLongPtrW(Handle(), GWL_EXSTYLE,
                    (exStyle & ~static_cast<DWORD>(WS_EX_TOOLWINDOW)) | FrameExStyle(FBorderStyle));
  constexpr UINT flags = SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE;
  if (IsZoomed(Handle())) {
    // A maximised window keeps the size of its old frame unless told otherwise.
    RECT r = MonitorRect(FBorderStyle != TBorderStyle::bsNone);
    if (FBorderStyle != TBorderStyle::bsNone) {
      const UINT dpi = static_cast<UINT>(FPixelsPerInch);
      const int padding = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
      InflateRect(&r, GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + padding,
                  GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + padding);
    }
    SetWindowPos(Handle(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
  } else {
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
  }
}

void TForm::SetAlphaBlend(bool value) {
  if (FAlphaBlend == value) return;
  FAlphaBlend = value;
  ApplyAlphaBlend();
}

void TForm::SetAlphaBlendValue(BYTE value) {
  FAlphaBlendValue = value;
  if (FAlphaBlend) ApplyAlphaBlend();
}

void TForm::ApplyAlphaBlend() {
  if (!Handle()) return;
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_EXSTYLE));
  if (FAlphaBlend) {
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    SetLayeredWindowAttributes(Handle(), 0, FAlphaBlendValue, LWA_ALPHA);
  } else if (exStyle & WS_EX_LAYERED) {
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, exStyle & ~static_cast<DWORD>(WS_EX_LAYERED));
    // An opaque window again has nothing drawn until it is asked to paint.
    RedrawWindow(Handle(), nullptr, nullptr,
                 RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

void TForm::SetDesignedPosition(int left, int top) {
  FDesignedPosition = POINT{left, top};
  FPlaced = false;
}

// The first showing opens the form at its designed place on the main form's monitor; later
// ones keep the user's place on whatever monitor it is. Either way it ends up where it can
// be reached: a smaller display or a monitor gone since must not hide it.
void TForm::PlaceInWorkArea() {
  if (!FDesignedPosition) return;
  RECT r;
  GetWindowRect(Handle(), &r);
  HMONITOR monitor;
  if (FPlaced) {
    monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
  } else {
    OffsetRect(&r, FDesignedPosition->x - r.left, FDesignedPosition->y - r.top);
    const TForm* mainForm = Application ? Application->MainForm() : nullptr;
    monitor = MonitorFromWindow(mainForm ? mainForm->Handle() : Handle(), MONITOR_DEFAULTTONEAREST);
  }
  const RECT inside = MoveInside(r, WorkAreaOf(monitor));
  SetWindowPos(Handle(), nullptr, inside.left, inside.top, inside.right - inside.left,
               inside.bottom - inside.top, SWP_NOZORDER | SWP_NOACTIVATE);
  FPlaced = true;
}

void TForm::SnapToWorkArea(WINDOWPOS& pos) const {
  if (!FScreenSnap || (pos.flags & SWP_NOMOVE) || IsZoomed(Handle()) || IsIconic(Handle())) return;
  RECT r;
  GetWindowRect(Handle(), &r);
  const LONG width = (pos.flags & SWP_NOSIZE) ? r.right - r.left : pos.cx;
  const LONG height = (pos.flags & SWP_NOSIZE) ? r.bottom - r.top : pos.cy;
  const RECT proposed{pos.x, pos.y, pos.x + width, pos.y + height};
  const RECT work = WorkAreaOf(MonitorFromRect(&proposed, MONITOR_DEFAULTTONEAREST));
  const LONG buffer = Scale(kSnapBuffer);
  auto within = [buffer](LONG a, LONG b) { return std::abs(a - b) < buffer; };
  if (within(pos.x, work.left))
    pos.x = work.left;
  else if (within(pos.x + width, work.right))
    pos.x = work.right - width;
  if (within(pos.y, work.top))
    pos.y = work.top;
  else if (within(pos.y + height, work.bottom))
    pos.y = work.bottom - height;
}

RECT TForm::MonitorRect(bool workArea) const {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(Handle(), MONITOR_DEFAULTTONEAREST), &mi);
  return workArea ? mi.rcWork : mi.rcMonitor;
}

void TForm::SetFormStyle(TFormStyle value) {
  FFormStyle = value;
  if (!Handle()) return;
  SetWindowPos(Handle(), value == TFormStyle::fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0,
               0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

TWindowState TForm::WindowState() const {
  if (!Visible() || !Handle()) return FWindowState;
  if (IsIconic(Handle())) return TWindowState::wsMinimized;
  if (IsZoomed(Handle())) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState value) {
  if (WindowState() == value) return;
  FWindowState = value;
  if (Visible()) ShowWindow(Handle(), ShowCommand(value, true));
}

void TForm::Loaded() {
  FLoading = false;
  LoadIcons();
  TWinControl::Loaded();
}

void TForm::VisibleChanged() {
  HandleNeeded();
  ShowingChanged();
  // Shown while the main form is minimised: it appears when the main form comes back.
  if (Visible() && FHiddenWithMainForm) return;
  if (Visible())
    ShowWindow(Handle(), ShowCommand(FWindowState, FActivateOnShow));
  else
    ShowWindow(Handle(), SW_HIDE);
}

void TForm::SetHiddenWithMainForm(bool value) {
  if (FHiddenWithMainForm == value) return;
  FHiddenWithMainForm = value;
  if (!Visible() || !Handle()) return;
  FFollowingMainForm = true;
  ShowWindow(Handle(), value ? SW_HIDE : ShowCommand(FWindowState, false));
  FFollowingMainForm = false;
  if (!value) BringAboveTopMost();
}

void TForm::BringAboveTopMost() {
  if (FFormStyle != TFormStyle::fsStayOnTop || !Handle() || !IsWindowVisible(Handle())) return;
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// What comes before the window appears or goes, Visible already telling which.
void TForm::ShowingChanged() {
  if (!Visible()) {
    if (OnHide) OnHide(this);
    return;
  }
  if (FLoading) Loaded();
  PlaceInWorkArea();
  if (OnShow) OnShow(this);
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Close() {
  if (!CloseQuery()) return;
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

void TForm::Activate() {
  if (OnActivate) OnActivate(this);
}

void TForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TForm::SetFocus() {
  if (!Visible() || !IsWindowEnabled(Handle())) return;
  // Already focused, the window gets no WM_SETFOCUS: the focus is passed on here.
  if (::GetFocus() == Handle() && OnFocusReceived)
    OnFocusReceived(this);
  else
    ::SetFocus(Handle());
}

bool TForm::IsShortCut(TShortCut shortCut, bool FromOtherForm) {
  const auto lists = FActionLists;
  for (TActionManager* list : lists)
    if (list->IsShortCut(shortCut, FromOtherForm)) return true;
  return false;
}

void TForm::UpdateActions() {
  const auto lists = FActionLists;
  for (TActionManager* list : lists) list->UpdateActions();
}

void TForm::AddActionList(TActionManager* list) { FActionLists.push_back(list); }

void TForm::RemoveActionList(TActionManager* list) { std::erase(FActionLists, list); }

void TForm::DpiChanged(int ppi, const RECT& suggested) {
  FPixelsPerInch = ppi;
  RecreateFont();
  if (!FLoading) LoadIcons();
  SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE)
        Activate();
      else
        Deactivate();
      break;
    case WM_SETFOCUS:
      if (OnFocusReceived) {
        OnFocusReceived(this);
        return 0;
      }
      break;
    case WM_SIZE:
      // The other forms go and come back with the main form, as owned windows would.
      if (Application && Application->MainForm() == this && wParam != SIZE_MAXHIDE &&
          wParam != SIZE_MAXSHOW)
        Application->MainFormMinimized(wParam == SIZE_MINIMIZED);
      break;
    case WM_WINDOWPOSCHANGED:
      // Raised (activated, or made top-most for full screen), the main form would cover the
      // stay-on-top forms that an owner would have kept above it.
      if (Application && Application->MainForm() == this &&
          !(reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_NOZORDER))
        Application->KeepFormsAboveMainForm();
      break;
    case WM_SHOWWINDOW:
      // Shown or hidden by someone else's ShowWindow: Visible follows. (A minimised owner
      // hides the form with lParam set; the form stays Visible then, and so it does while it
      // follows the main form.)
      if (lParam == 0 && !FFollowingMainForm && (wParam != 0) != Visible()) {
        SetVisibleFlag(wParam != 0);
        ShowingChanged();
      }
      break;
    case WM_DPICHANGED:
      DpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_WINDOWPOSCHANGING: {
      // Without a border the maximised window covers the whole monitor: full screen.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (FBorderStyle == TBorderStyle::bsNone && IsZoomed(Handle()) &&
          (pos->flags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE)) {
        const RECT r = MonitorRect(false);
        pos->x = r.left;
        pos->y = r.top;
        pos->cx = r.right - r.left;
        pos->cy = r.bottom - r.top;
        pos->flags &= ~static_cast<UINT>(SWP_NOSIZE | SWP_NOMOVE);
      }
      SnapToWorkArea(*pos);
      break;
    }
    case WM_QUERYENDSESSION:
      return CloseQuery() ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (wParam && Application && Application->MainForm() == this) Application->Terminate();
      return 0;
  }
  return TWinControl::WndProc(msg, wParam, lParam);
}

}  // namespace glint
