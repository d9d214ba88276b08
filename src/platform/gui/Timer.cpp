/*
 * Runs a system timer on a hidden message-only window and calls the handler for each tick. Each
 * setter stores its value and goes through UpdateTimer, which stops the timer and starts it again
 * only when it is enabled, has an interval and has a handler. The window is made at the first such
 * start and kept for later ones. Ticks need a message loop on the thread that made the window.
 */
#include "platform/gui/Timer.h"

#include "platform/OSError.h"
#include "platform/gui/Application.h"
#include "platform/gui/WinControl.h"

namespace glint {
namespace {

constexpr wchar_t kTimerClass[] = L"TTimerWindow";
constexpr UINT_PTR kTimerId = 1;

}  // namespace

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  // Destroying the window ends its timer too. It has to happen on the thread that created the
  // window.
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

void TTimer::UpdateTimer() {
  // Stopping first means that any setter call restarts the wait from zero, even when the value is
  // unchanged.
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
    // FWindow is set at WM_NCCREATE, as for every window of ours.
    if (!CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         ModuleInstance(), this))
      RaiseLastOSError();
  }
  if (!SetTimer(FWindow, kTimerId, FInterval, nullptr)) RaiseLastOSError();
}

LRESULT CALLBACK TTimer::TimerWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<TTimer*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->FWindow = wnd;
  }
  // Null for messages that come before WM_NCCREATE and after WM_NCDESTROY; those get the default
  // handling.
  auto* self = reinterpret_cast<TTimer*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY && self) {
    // Both links are cut, so that neither the object nor the window procedure uses the other
    // afterwards.
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    self->FWindow = nullptr;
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
