/*
 * Gives each window an object that receives its messages and lays out its aligned children.
 * CreateHandle makes the parent's window first, then either registers a class of ours or
 * subclasses a system control. Messages of both kinds run through Dispatch to the virtual WndProc,
 * and what that leaves over goes to DefaultHandler. WM_COMMAND and WM_NOTIFY arrive at the parent,
 * which hands them back to the sending control. Realign reads the children's order, alignment and
 * visibility, so setters that change these end there. FHandle is valid from creation until
 * WM_NCDESTROY, and methods called outside that span must cope with null.
 */
#include "platform/gui/WinControl.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "platform/OSError.h"
#include "platform/gui/Application.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace glint {
namespace {

// Marks our windows, so that a notification from a foreign child (a plugin's window) is
// never taken for one of ours.
constexpr wchar_t kControlProp[] = L"Glint.Control";

void RegisterOwnClass(const std::wstring& name, UINT style, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A name is registered once: later controls of the same class name share the style and procedure
  // that the first one gave.
  if (GetClassInfoExW(ModuleInstance(), name.c_str(), &wc)) return;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = ModuleInstance();
  // No background brush is set: WM_ERASEBKGND in WndProc fills the window with its own colour.
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name.c_str();
  if (!RegisterClassExW(&wc)) RaiseLastOSError();
}

RECT ChildRectInParent(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  // Both corners go in one call, which keeps left and right in order when the parent is mirrored.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

// The linker puts __ImageBase at the start of the module that holds this code, so inside a DLL
// this is the DLL's handle, not the host program's.
HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

TWinControl::TWinControl(TComponent* AOwner, TWinControl* AParent)
    : TComponent(AOwner), FParent(AParent) {
  if (FParent) FParent->FChildren.push_back(this);
}

TWinControl::~TWinControl() {
  if (FParent) std::erase(FParent->FChildren, this);
  // Children are not owned here: they only lose their way up, so that their own destructors do not
  // touch a freed parent.
  for (TWinControl* child : FChildren) child->FParent = nullptr;
  // The derived parts are already gone, so messages sent during this call reach only this class's
  // WndProc. A control whose overrides must see them calls DestroyHandle in its own destructor.
  DestroyHandle();
}

void TWinControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (FParent) std::erase(FParent->FChildren, this);
  FParent = AParent;
  if (FParent) FParent->FChildren.push_back(this);
  if (FHandle) ::SetParent(FHandle, FParent ? FParent->Handle() : nullptr);
  ParentRealign();
}

TWinControl* TWinControl::FromHandle(HWND wnd) {
  return wnd ? static_cast<TWinControl*>(GetPropW(wnd, kControlProp)) : nullptr;
}

void TWinControl::CreateHandle(TCreateParams params) {
  // A WS_CHILD window cannot be created without a parent window, so a parent that makes its window
  // late must do so now.
  if (FParent) FParent->HandleNeeded();
  HWND parentWnd = params.ParentWnd ? params.ParentWnd : (FParent ? FParent->Handle() : nullptr);
  DWORD style = params.Style;
  // Only child windows are shown at creation; a top-level window stays hidden unless its style
  // asks otherwise.
  if ((style & WS_CHILD) && FVisible) style |= WS_VISIBLE;
  if (params.SystemClass) {
    // Created with no size: ParentRealign below places it if it is aligned. Messages sent during
    // this call do not reach WndProc, since the subclass is installed afterwards.
    HWND wnd = CreateWindowExW(params.ExStyle, params.ClassName.c_str(), FCaption.c_str(), style, 0,
                               0, 0, 0, parentWnd, nullptr, ModuleInstance(), nullptr);
    if (!wnd) RaiseLastOSError();
    FHandle = wnd;
    FSubclassed = true;
    SetPropW(wnd, kControlProp, this);
    SetWindowSubclass(wnd, SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
  } else {
    RegisterOwnClass(params.ClassName, params.ClassStyle, OwnClassProc);
    // FHandle is set at WM_NCCREATE, so that the first messages already reach us.
    if (!CreateWindowExW(params.ExStyle, params.ClassName.c_str(), FCaption.c_str(), style,
                         CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, parentWnd, nullptr, ModuleInstance(),
                         this))
      RaiseLastOSError();
  }
  if (style & WS_CHILD) {
    if (FControlId) SetWindowLongPtrW(FHandle, GWLP_ID, FControlId);
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
    RaiseToTop();
    ParentRealign();
  }
}

void TWinControl::DestroyHandle() {
  if (FHandle) DestroyWindow(FHandle);  // WM_NCDESTROY detaches us
  // Needed when DestroyWindow fails, since no WM_NCDESTROY then comes to clear it.
  FHandle = nullptr;
}

void TWinControl::Detach() {
  RemovePropW(FHandle, kControlProp);
  if (FSubclassed) RemoveWindowSubclass(FHandle, SubclassProc, 0);
  // Cleared last, because the two calls above still need the handle.
  FHandle = nullptr;
}

LRESULT CALLBACK TWinControl::OwnClassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinControl* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Must precede Dispatch: DefaultHandler answers 0 without a handle, and 0 for WM_NCCREATE
    // would abort the creation.
    self->FHandle = wnd;
    SetPropW(wnd, kControlProp, self);
  } else {
    self = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  }
  // Top-level windows get WM_GETMINMAXINFO before WM_NCCREATE, when no object is attached yet.
  if (!self) return DefWindowProcW(wnd, msg, wParam, lParam);
  // Handled here and not in WndProc, so overrides do not see this message; the object is let go
  // before the system finishes with the window.
  if (msg == WM_NCDESTROY) {
    self->Detach();
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    return DefWindowProcW(wnd, msg, wParam, lParam);
  }
  return self->Dispatch(msg, wParam, lParam);
}

LRESULT CALLBACK TWinControl::SubclassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR refData) {
  auto* self = reinterpret_cast<TWinControl*>(refData);
  if (msg == WM_NCDESTROY) {
    self->Detach();
    return DefSubclassProc(wnd, msg, wParam, lParam);
  }
  return self->Dispatch(msg, wParam, lParam);
}

// An exception must not unwind through the system's frames that called the window procedure, so it
// is reported here and the message answered with 0.
LRESULT TWinControl::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  try {
    return WndProc(msg, wParam, lParam);
  } catch (...) {
    HandleCallbackException(this);
    return 0;
  }
}

LRESULT TWinControl::DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A handler may have destroyed the window while its message was still being processed.
  if (!FHandle) return 0;
  return FSubclassed ? DefSubclassProc(FHandle, msg, wParam, lParam)
                     : DefWindowProcW(FHandle, msg, wParam, lParam);
}

LRESULT TWinControl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: {
      // The order matters: the window adjusts itself first, then the children are placed, and
      // OnResize sees the final layout.
      LRESULT r = DefaultHandler(msg, wParam, lParam);
      Realign();
      if (OnResize) OnResize(this);
      return r;
    }
    case WM_COMMAND:
    case WM_NOTIFY: {
      bool handled = false;
      LRESULT r = ReflectedMessage(msg, wParam, lParam, handled);
      if (handled) return r;
      break;
    }
    case WM_ERASEBKGND:
      // Claims the background as erased, since PaintContent will cover it; erasing first would
      // flicker.
      if (HasPaintContent()) return 1;
      if (!FSubclassed) {
        RECT r;
        GetClientRect(FHandle, &r);
        FillSolid(reinterpret_cast<HDC>(wParam), r, FColor);
        return 1;
      }
      break;
    case WM_PAINT:
      if (HasPaintContent()) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(FHandle, &ps);
        try {
          PaintContent(dc);
        } catch (...) {
          // EndPaint must match BeginPaint even after an error, or the device context stays taken.
          // The error then goes on to Dispatch.
          EndPaint(FHandle, &ps);
          throw;
        }
        EndPaint(FHandle, &ps);
        return 0;
      }
      break;
    case WM_PRINTCLIENT:
      if (HasPaintContent()) {
        PaintContent(reinterpret_cast<HDC>(wParam));
        return 0;
      }
      break;
    case WM_PRINT:
      if (lParam & PRF_CHILDREN) {
        // The children flag is removed so that the default handling draws only this window;
        // PrintChildren then draws them once, on top.
        LRESULT r = DefaultHandler(msg, wParam, lParam & ~PRF_CHILDREN);
        PrintChildren(reinterpret_cast<HDC>(wParam), lParam);
        return r;
      }
      break;
  }
  return DefaultHandler(msg, wParam, lParam);
}

LRESULT TWinControl::ReflectedMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  LRESULT result = 0;
  if (msg == WM_COMMAND) {
    // Menu and accelerator commands carry no window in lParam, so no control is found and the
    // message stays unhandled.
    TWinControl* control = FromHandle(reinterpret_cast<HWND>(lParam));
    if (control && control != this) handled = control->HandleCommand(wParam, result);
  } else {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    TWinControl* control = FromHandle(header->hwndFrom);
    if (control && control != this) handled = control->HandleNotify(header, result);
  }
  return result;
}

// Draws the visible children into a capture, bottom of the z-order first: PrintWindow and
// WM_PRINT see the whole window, not only its frame.
void TWinControl::PrintChildren(HDC dc, LPARAM flags) {
  POINT origin{0, 0};
  if (flags & PRF_NONCLIENT) {
    RECT window;
    GetWindowRect(FHandle, &window);
    POINT client{0, 0};
    ClientToScreen(FHandle, &client);
    // With the frame included, the drawing starts at the window's corner, but children are placed
    // from the client area's. If the window's top is at 100 on screen and its client area's at
    // 131, origin.y is 31, and a child at 10 is drawn at 41.
    origin = {client.x - window.left, client.y - window.top};
  }
  HWND child = GetWindow(FHandle, GW_CHILD);
  if (!child) return;
  for (child = GetWindow(child, GW_HWNDLAST); child; child = GetWindow(child, GW_HWNDPREV)) {
    if (!IsWindowVisible(child)) continue;
    RECT r = ChildRectInParent(child, FHandle);
    // Saved for each child, because both the offset and the clipping would otherwise add up from
    // one to the next.
    const int saved = SaveDC(dc);
    OffsetViewportOrgEx(dc, origin.x + r.left, origin.y + r.top, nullptr);
    IntersectClipRect(dc, 0, 0, r.right - r.left, r.bottom - r.top);
    SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc),
                 (flags | PRF_NONCLIENT | PRF_CHILDREN) & ~PRF_CHECKVISIBLE);
    RestoreDC(dc, saved);
  }
}

RECT TWinControl::AlignRect() const {
  RECT r{};
  if (FHandle) GetClientRect(FHandle, &r);
  return r;
}

void TWinControl::Loaded() {
  Realign();
  for (TWinControl* child : FChildren) child->Loaded();
}

void TWinControl::Realign() {
  // SetWindowPos below sends WM_SIZE to the children, whose handlers may ask for a layout again;
  // such a nested request is dropped, not queued.
  if (!FHandle || FRealigning || Loading()) return;
  FRealigning = true;
  RECT free = AlignRect();
  auto place = [](TWinControl* c, RECT box) {
    SetWindowPos(c->FHandle, nullptr, box.left, box.top, std::max(0L, box.right - box.left),
                 std::max(0L, box.bottom - box.top), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  auto margins = [this](const TWinControl* c) {
    if (!c->FAlignWithMargins) return RECT{0, 0, 0, 0};
    return RECT{Scale(c->FMargins.Left), Scale(c->FMargins.Top), Scale(c->FMargins.Right),
                Scale(c->FMargins.Bottom)};
  };
  // Top, bottom and client controls take three passes, so a client control gets what remains
  // wherever it stands in the list. With a free height of 0 to 300, a top control of scaled height
  // 40 and margins 3 lies at 3 to 43 and leaves free.top at 46; a bottom one of 30 with the same
  // margins lies at 267 to 297 and leaves free.bottom at 264.
  for (TWinControl* c : FChildren) {
    if (!c->FHandle || !c->FVisible || c->FAlign != TAlign::alTop) continue;
    RECT m = margins(c);
    const int h = Scale(c->FDesignHeight);
    place(c, {free.left + m.left, free.top + m.top, free.right - m.right, free.top + m.top + h});
    free.top += m.top + h + m.bottom;
  }
  for (TWinControl* c : FChildren) {
    if (!c->FHandle || !c->FVisible || c->FAlign != TAlign::alBottom) continue;
    RECT m = margins(c);
    const int h = Scale(c->FDesignHeight);
    place(c, {free.left + m.left, free.bottom - m.bottom - h, free.right - m.right,
              free.bottom - m.bottom});
    free.bottom -= m.top + h + m.bottom;
  }
  for (TWinControl* c : FChildren) {
    if (!c->FHandle || !c->FVisible || c->FAlign != TAlign::alClient) continue;
    RECT m = margins(c);
    // The free area does not shrink here, so several visible client controls cover the same space.
    place(c, {free.left + m.left, free.top + m.top, free.right - m.right, free.bottom - m.bottom});
  }
  FRealigning = false;
}

void TWinControl::ParentRealign() {
  if (FParent && FAlign != TAlign::alNone) FParent->Realign();
}

void TWinControl::ScaleChanged() {
  if (FHandle && (GetWindowLongPtrW(FHandle, GWL_STYLE) & WS_CHILD))
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), TRUE);
}

void TWinControl::ScaleChangedAll() {
  ScaleChanged();
  for (TWinControl* c : FChildren) c->ScaleChangedAll();
  // Comes after the children have taken the new font. Heights and margins are kept at 96 DPI and
  // scaled anew in each layout.
  Realign();
}

// Later siblings lie above earlier ones, whatever order the system creates them in.
void TWinControl::RaiseToTop() {
  SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinControl::SetAlign(TAlign value) {
  FAlign = value;
  // Not ParentRealign, which skips alNone: a control that gives up its alignment must still free
  // its space for its siblings.
  if (FParent) FParent->Realign();
}

void TWinControl::SetAlignWithMargins(bool value) {
  FAlignWithMargins = value;
  ParentRealign();
}

void TWinControl::SetMargins(const TMargins& value) {
  FMargins = value;
  ParentRealign();
}

void TWinControl::SetHeight(int value96) {
  FDesignHeight = value96;
  ParentRealign();
}

int TWinControl::Width() const {
  RECT r{};
  if (FHandle) GetWindowRect(FHandle, &r);
  return r.right - r.left;
}

int TWinControl::Height() const {
  RECT r{};
  if (FHandle) GetWindowRect(FHandle, &r);
  return r.bottom - r.top;
}

int TWinControl::ClientWidth() const {
  RECT r{};
  if (FHandle) GetClientRect(FHandle, &r);
  return r.right;
}

int TWinControl::ClientHeight() const {
  RECT r{};
  if (FHandle) GetClientRect(FHandle, &r);
  return r.bottom;
}

void TWinControl::SetVisible(bool value) {
  if (FVisible == value) return;
  FVisible = value;
  VisibleChanged();
}

void TWinControl::VisibleChanged() {
  // SW_SHOWNA shows the window without activating it. The layout follows, since a hidden control
  // takes no space.
  if (FHandle) ShowWindow(FHandle, FVisible ? SW_SHOWNA : SW_HIDE);
  ParentRealign();
}

void TWinControl::SetControlId(int id) {
  FControlId = id;
  if (FHandle) SetWindowLongPtrW(FHandle, GWLP_ID, id);
}

void TWinControl::SetCaption(const std::wstring& value) {
  FCaption = value;
  if (FHandle) SetWindowTextW(FHandle, FCaption.c_str());
  Invalidate();
}

void TWinControl::SetColor(TColor value) {
  FColor = value;
  Invalidate();
}

void TWinControl::SetFontColor(TColor value) {
  FFont.Color = value;
  Invalidate();
}

void TWinControl::Invalidate() {
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
}

// The question climbs the parents until an override answers it; a chain without one ends at 96.
int TWinControl::CurrentPPI() const { return FParent ? FParent->CurrentPPI() : 96; }

HFONT TWinControl::FontHandle() const { return FParent ? FParent->FontHandle() : nullptr; }

}  // namespace glint
