/*
 * Gives the preview host tests a child process that acts on files, captures of windows, counts of
 * what the process holds, and a fixture with an application and a form. A capture draws into an
 * off-screen bitmap and keeps a copy of the pixels, so it stays usable after the window has gone.
 * SetUp routes application errors into a list and clears the handlers' log last, so a test sees
 * only its own calls. TearDown destroys the form and then the application, and empties the message
 * queue.
 */
#include "preview/PreviewTestSupport.h"

#include <objbase.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

#include "common/HandleTable.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"

namespace glint::testing {
namespace {

// NtQueryObject's type information, as the system defines it.
constexpr ULONG kObjectTypeInformation = 2;
using TNtQueryObject = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

template <typename F>
F NtFunction(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

std::vector<HANDLE> OwnHandles() {
  return HandlesOfProcess(GetCurrentProcessId()).value_or(std::vector<HANDLE>{});
}

// The reply starts with a UNICODE_STRING that names the type. Its Length counts bytes, so 6 gives
// the 3 characters of "Key". A handle that cannot be queried yields an empty name, which matches
// no type.
std::wstring TypeOfHandle(HANDLE h) {
  static const auto query = NtFunction<TNtQueryObject>("NtQueryObject");
  alignas(8) BYTE buffer[1024];
  ULONG needed = 0;
  if (query(h, kObjectTypeInformation, buffer, sizeof buffer, &needed) < 0) return {};
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

}  // namespace

// The top of the DWORD range tells the helper's own failures from ordinary error codes: -1 not
// started, -2 not finished within 30 seconds, -3 exit code not readable. The arguments go in as
// given, so the caller must quote paths with spaces.
DWORD RunFileOp(const std::wstring& arguments) {
  std::wstring command = L"\"" + TestFolder() + L"PreviewFileOp.exe\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return static_cast<DWORD>(-1);
  TKernelHandle processHandle(process.hProcess);
  TKernelHandle threadHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) return static_cast<DWORD>(-2);
  DWORD code = static_cast<DWORD>(-3);
  GetExitCodeProcess(process.hProcess, &code);
  return code;
}

std::wstring SystemText(DWORD code) {
  wchar_t text[1024] = L"";
  // Without IGNORE_INSERTS a message holding %1 would ask for arguments that are not there. An
  // unknown code leaves the text empty.
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 1024, nullptr);
  std::wstring result = text;
  while (!result.empty() && (result.back() <= L' ' || result.back() == L'.')) result.pop_back();
  return result;
}

std::wstring HandleText(HWND wnd) {
  wchar_t text[24];
  std::swprintf(text, std::size(text), L"%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(wnd)));
  return text;
}

namespace {

// Draws into a 32-bit top-down bitmap of the size and reads its pixels back.
std::vector<uint32_t> Draw(int width, int height, const std::function<void(HDC)>& draw) {
  TWindowDC screen(nullptr);
  TMemDC dc(CreateCompatibleDC(screen.Get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height stores the top row first, so Pixel can index by y * width + x; 32-bit rows
  // have no padding.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  TGdiObject bitmap(CreateDIBSection(dc.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return {};
  const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
  draw(dc.Get());
  // GDI may batch drawing calls; they must be finished before the bitmap's memory is read
  // directly.
  GdiFlush();
  const auto* first = static_cast<const uint32_t*>(bits);
  std::vector<uint32_t> pixels(first, first + static_cast<size_t>(width) * height);
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(dc.Get(), old);
  return pixels;
}

RECT ClientRect(HWND wnd) {
  RECT r{};
  GetClientRect(wnd, &r);
  return r;
}

}  // namespace

// Copies what the window already shows without asking it to paint, so pending paints must be
// handled first.
TCapture TCapture::OfScreen(HWND wnd) {
  const RECT r = ClientRect(wnd);
  TCapture capture;
  capture.FWidth = r.right;
  capture.FHeight = r.bottom;
  capture.FPixels = Draw(r.right, r.bottom, [&](HDC dc) {
    TWindowDC source(wnd);
    BitBlt(dc, 0, 0, r.right, r.bottom, source.Get(), 0, 0, SRCCOPY);
  });
  return capture;
}

TCapture TCapture::OfPrintWindow(HWND wnd) {
  const RECT r = ClientRect(wnd);
  TCapture capture;
  capture.FWidth = r.right;
  capture.FHeight = r.bottom;
  capture.FPixels = Draw(r.right, r.bottom, [&](HDC dc) { PrintWindow(wnd, dc, PW_CLIENTONLY); });
  return capture;
}

// The bitmap holds 0x00RRGGBB and a COLORREF 0x00BBGGRR: 0x00FF8000 comes back as 0x000080FF.
// Outside the capture, or without pixels, the answer is CLR_INVALID, which equals no real colour.
COLORREF TCapture::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || FPixels.empty()) return CLR_INVALID;
  const uint32_t bgra = FPixels[static_cast<size_t>(y) * FWidth + x];
  return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
}

int TCapture::Count(COLORREF color, const RECT& r) const {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (Pixel(x, y) == color) ++n;
  return n;
}

std::vector<HWND> ChildWindows(HWND wnd, const wchar_t* className) {
  std::vector<HWND> found;
  for (HWND child = GetWindow(wnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[256];
    GetClassNameW(child, name, 256);
    if (std::wcscmp(name, className) == 0) found.push_back(child);
  }
  return found;
}

std::wstring WindowText(HWND wnd) {
  wchar_t text[512] = L"";
  GetWindowTextW(wnd, text, 512);
  return text;
}

TProcessCounts CountProcess() {
  TProcessCounts counts;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    counts.WorkingSetKb = memory.WorkingSetSize / 1024;
  // One snapshot serves both counts. If it cannot be taken both are 0, so a test should first
  // check for a count above 0.
  const std::vector<HANDLE> handles = OwnHandles();
  counts.Handles = handles.size();
  counts.RegistryKeys = static_cast<size_t>(std::count_if(
      handles.begin(), handles.end(), [](HANDLE h) { return TypeOfHandle(h) == L"Key"; }));
  HMODULE modules[1024];
  DWORD needed = 0;
  if (EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed))
    counts.Modules = needed / sizeof(HMODULE);
  // EnumThreadWindows gives the top-level windows and EnumChildWindows all their descendants: a
  // form with two children, one of which has a child itself, counts 4.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND wnd, LPARAM param) -> BOOL {
        auto* n = reinterpret_cast<size_t*>(param);
        ++*n;
        EnumChildWindows(
            wnd,
            [](HWND, LPARAM p) -> BOOL {
              ++*reinterpret_cast<size_t*>(p);
              return TRUE;
            },
            param);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&counts.Windows));
  return counts;
}

void TPreviewTest::SetUp() {
  FApplication = std::make_unique<TApplication>();
  ASSERT_EQ(Application, FApplication.get());
  Application->Initialize();
  Application->OnException = [this](TObject*, const Exception& e) {
    FReported.push_back(e.ClassName() + L": " + e.Message());
  };
  FForm.reset(new TForm(nullptr, L"TPreviewTestForm"));
  FForm->Show();
  ResizeForm(400, 300);
  PumpFor(20);
  TFixtureLog::Reset();
}

// Messages left in the queue are dropped undispatched, so that none, WM_QUIT included, reaches the
// next test.
void TPreviewTest::TearDown() {
  FForm.reset();
  FApplication.reset();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TPreviewTest::THost TPreviewTest::NewHost() {
  THost host(new THostPreviewHandler(FForm.get()));
  host->SetParent(FForm.get());
  host->SetAlign(TAlign::alClient);
  return host;
}

TPreviewTest::THost TPreviewTest::Show(const std::wstring& fileName) {
  THost host = NewHost();
  host->SetFileName(fileName);
  host->Invalidate();
  Application->ProcessMessages();
  return host;
}

// Sizes the client area: AdjustWindowRectEx adds the frame for the form's current styles. With an
// 8-pixel frame on each side, a width of 400 becomes -8 to 408, hence 416.
void TPreviewTest::ResizeForm(int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(FForm->Handle(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(FForm->Handle(), GWL_EXSTYLE)));
  SetWindowPos(FForm->Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace glint::testing
