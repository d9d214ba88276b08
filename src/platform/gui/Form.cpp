#include "platform/gui/Form.h"

#include <algorithm>

#include "platform/OSError.h"
#include "platform/gui/Action.h"
#include "platform/gui/Application.h"

namespace glint {

namespace {

// Kept when the border style changes: the window's state, not its frame.
constexpr DWORD kStateStyles =
    WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;

DWORD FrameStyle(TBorderStyle style) {
  return style == TBorderStyle::bsNone ? WS_POPUP : WS_OVERLAPPEDWINDOW;
}

int ShowCommand(TWindowState state) {
  switch (state) {
    case TWindowState::wsMinimized:
      return SW_MINIMIZE;
    case TWindowState::wsMaximized:
      return SW_SHOWMAXIMIZED;
    default:
      return SW_SHOWNORMAL;
  }
}

}  // namespace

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
    : TWinControl(AOwner, nullptr) {
  SetVisibleFlag(false);
  FPixelsPerInch = static_cast<int>(GetDpiForSystem());
  RecreateFont();
  TCreateParams params;
  params.ClassName = windowClassName;
  params.ClassStyle = CS_DBLCLKS;
  params.Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  params.ExStyle = 0;
  CreateHandle(params);
  if (const UINT dpi = GetDpiForWindow(Handle()); dpi && static_cast<int>(dpi) != FPixelsPerInch) {
    FPixelsPerInch = static_cast<int>(dpi);
    RecreateFont();
  }
  LoadIcons();
  if (Application) Application->AddForm(this);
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

void TForm::LoadIcons() {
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
  RECT r{0, 0, Scale(width96), Scale(height96)};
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
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE));
  SetWindowLongPtrW(Handle(), GWL_STYLE, (style & kStateStyles) | FrameStyle(FBorderStyle));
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

RECT TForm::MonitorRect(bool workArea) const {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(Handle(), MONITOR_DEFAULTTONEAREST), &mi);
  return workArea ? mi.rcWork : mi.rcMonitor;
}

void TForm::SetFormStyle(TFormStyle value) {
  FFormStyle = value;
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
  if (Visible()) ShowWindow(Handle(), ShowCommand(value));
}

void TForm::Loaded() {
  FLoading = false;
  TWinControl::Loaded();
}

void TForm::VisibleChanged() {
  if (Visible() && FLoading) Loaded();
  if (Visible())
    ShowWindow(Handle(), ShowCommand(FWindowState));
  else
    ShowWindow(Handle(), SW_HIDE);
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

void TForm::SetFocus() {
  if (Visible() && IsWindowEnabled(Handle())) ::SetFocus(Handle());
}

bool TForm::IsShortCut(TShortCut shortCut) {
  const auto lists = FActionLists;
  for (TActionManager* list : lists)
    if (list->IsShortCut(shortCut)) return true;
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
  LoadIcons();
  SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) Activate();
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
