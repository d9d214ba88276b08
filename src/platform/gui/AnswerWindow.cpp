/*
 * Turns a posted message into a call of OnAnswer on the thread that created the window. The
 * constructor hands its own pointer to CreateWindowExW; WndProc stores it in the window's user
 * data at WM_NCCREATE and reads it back for every later message. WM_NCDESTROY cuts the link on
 * both sides.
 */
#include "platform/gui/AnswerWindow.h"

#include "platform/OSError.h"
#include "platform/gui/Application.h"
#include "platform/gui/WinControl.h"

namespace glint {

namespace {

constexpr wchar_t kAnswerClass[] = L"TAnswerWindow";
constexpr UINT kAnswerMessage = WM_APP + 0x2B;

}  // namespace

TAnswerWindow::TAnswerWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The class stays registered after the first object, so later ones only find it here.
  if (!GetClassInfoExW(ModuleInstance(), kAnswerClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = ModuleInstance();
    wc.lpszClassName = kAnswerClass;
    if (!RegisterClassExW(&wc)) RaiseLastOSError();
  }
  FWindow = CreateWindowExW(0, kAnswerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ModuleInstance(), this);
  if (!FWindow) RaiseLastOSError();
}

TAnswerWindow::~TAnswerWindow() {
  if (FWindow) DestroyWindow(FWindow);
}

void TAnswerWindow::Poke(HWND window) { PostMessageW(window, kAnswerMessage, 0, 0); }

LRESULT CALLBACK TAnswerWindow::WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<TAnswerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TAnswerWindow*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY && self) {
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    // With this null, the destructor won't destroy a window that is already gone.
    self->FWindow = nullptr;
  } else if (msg == kAnswerMessage && self) {
    try {
      // An exception must not unwind into the system code that called this procedure.
      if (self->OnAnswer) self->OnAnswer();
    } catch (...) {
      HandleCallbackException(nullptr);
    }
    return 0;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

}  // namespace glint
