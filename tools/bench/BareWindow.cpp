// The yardstick for start-up: the least Win32 window program, built like Glintbox (static
// runtime, the same manifest), which shows one window and runs its message loop.
// Built with GLINT_BARE_WITH_CONTROLS, it is the same program with what Glintbox's first
// window needs from the system: the common controls (version 6, from the manifest) and COM
// bound at start-up as Glintbox binds them, COM initialised, and a tool bar and a tab control
// in the window. Beside it, Glintbox's start-up shows the cost of its own code alone.
#include <windows.h>
#ifdef GLINT_BARE_WITH_CONTROLS
#include <commctrl.h>
#include <objbase.h>
#endif

namespace {

LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

#ifdef GLINT_BARE_WITH_CONTROLS
void AddControls(HWND wnd, HINSTANCE instance) {
  const HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, L"",
                                   WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST, 0, 0, 0, 0,
                                   wnd, nullptr, instance, nullptr);
  SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  wchar_t text[] = L"Refresh";
  TBBUTTON button{};
  button.iBitmap = I_IMAGENONE;
  button.fsState = TBSTATE_ENABLED;
  button.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE | BTNS_SHOWTEXT;
  button.iString = reinterpret_cast<INT_PTR>(text);
  SendMessageW(bar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
  SendMessageW(bar, TB_AUTOSIZE, 0, 0);
  const HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE, 3, 36, 650, 340,
                                    wnd, nullptr, instance, nullptr);
  wchar_t tab[] = L"(no file)";
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = tab;
  SendMessageW(tabs, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}
#endif

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
#ifdef GLINT_BARE_WITH_CONTROLS
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_COOL_CLASSES | ICC_TAB_CLASSES |
                                           ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
#endif
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"BareWindow";
  RegisterClassExW(&wc);
  HWND wnd = CreateWindowExW(0, L"BareWindow", L"Bare window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 676, 421, nullptr, nullptr, instance, nullptr);
#ifdef GLINT_BARE_WITH_CONTROLS
  AddControls(wnd, instance);
#endif
  ShowWindow(wnd, show);
  UpdateWindow(wnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
#ifdef GLINT_BARE_WITH_CONTROLS
  if (SUCCEEDED(com)) CoUninitialize();
#endif
  return 0;
}
