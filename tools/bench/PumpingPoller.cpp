// The least a window program that follows the sentinel can do, as a second yardstick for
// Glintbox's idle CPU: a visible window, and every 50 ms one read of the first 14 bytes of
// "zbar.dat" (Glintbox's rate of reads) and its message queue emptied, as any window program
// must empty it; it sleeps in between.
//   PumpingPoller.exe <zbar.dat> <seconds>
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(wnd, &ps);
    EndPaint(wnd, &ps);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

HWND MakeWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"GlintboxPumpingPoller";
  RegisterClassW(&wc);
  const HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"Pumping poller", WS_OVERLAPPEDWINDOW, 40,
                                   40, 320, 200, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(wnd, SW_SHOWNOACTIVATE);
  UpdateWindow(wnd);
  return wnd;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: PumpingPoller <zbar.dat> <seconds>\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "PumpingPoller: cannot open the sentinel file\n");
    return 1;
  }
  const HWND wnd = MakeWindow();
  const ULONGLONG end = GetTickCount64() + 1000ull * static_cast<ULONGLONG>(_wtoi(argv[2]));
  unsigned char header[14];
  unsigned long long reads = 0, messages = 0;
  while (GetTickCount64() < end) {
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ReadFile(file, header, sizeof header, &got, nullptr);
    ++reads;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ++messages;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(50);
  }
  DestroyWindow(wnd);
  CloseHandle(file);
  std::printf("pumping poller: %llu reads, %llu messages\n", reads, messages);
  return 0;
}
