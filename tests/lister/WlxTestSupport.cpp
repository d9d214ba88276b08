/*
 * Gives the plugin-host tests their surroundings: fixture paths, a real parent window, scratch
 * files, and a log whose path goes out through the environment. TakeNew returns the log lines
 * added since the previous call, so a test can check one step at a time. Hex, Wide, Ansi and
 * HexBytes build the expected lines from the same values a test passes in. The log and the scratch
 * folder carry the process id, so test processes running side by side keep apart, but two such
 * objects in one process would share a path.
 */
#include "lister/WlxTestSupport.h"

#include <psapi.h>

#include <cstdio>
#include <stdexcept>

#include "common/Folder.h"
#include "common/HandleTable.h"
#include "platform/Handles.h"

namespace glint::wlxtest {
namespace {

using testing::RemoveFolder;

// Shares reading, writing and deletion, so it works while another handle has the file open for
// writing. A file that does not exist gives an empty string, which the log reader takes as no
// lines yet.
std::string ReadWholeFile(const std::wstring& fileName) {
  TFileHandle file(CreateFileW(fileName.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (file && ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got)
    bytes.append(chunk, got);
  return bytes;
}

// GetTempPathW ends its result with a backslash, so callers append a name directly.
std::wstring TempFolder() {
  wchar_t path[MAX_PATH];
  GetTempPathW(MAX_PATH, path);
  return path;
}

LRESULT CALLBACK ParentProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(wnd, message, wParam, lParam);
}

}  // namespace

std::wstring FixturePath(const std::wstring& name) {
  std::wstring path = GLINTBOX_WLX_FIXTURES L"/" + name;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

bool IsLoaded(const std::wstring& name) { return GetModuleHandleW(name.c_str()) != nullptr; }

TPluginLog::TPluginLog()
    : FPath(TempFolder() + L"glint-wlx-" + std::to_wstring(GetCurrentProcessId()) + L".log") {
  // Removes what an earlier process with the same id may have left, since its lines would count as
  // new.
  DeleteFileW(FPath.c_str());
  SetEnvironmentVariableW(L"GLINTBOX_WLX_LOG", FPath.c_str());
}

TPluginLog::~TPluginLog() {
  SetEnvironmentVariableW(L"GLINTBOX_WLX_LOG", nullptr);
  DeleteFileW(FPath.c_str());
}

std::vector<std::string> TPluginLog::Lines() const {
  std::vector<std::string> lines;
  const std::string text = ReadWholeFile(FPath);
  size_t start = 0;
  // Takes complete lines only: text after the last newline stays out until its newline is written.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// FTaken counts the lines already handed out. The log must only grow while this object lives, or
// the start would lie past the end.
std::vector<std::string> TPluginLog::TakeNew() {
  std::vector<std::string> lines = Lines();
  std::vector<std::string> fresh(lines.begin() + static_cast<ptrdiff_t>(FTaken), lines.end());
  FTaken = lines.size();
  return fresh;
}

TParentWindow::TParentWindow() {
  // The static registers the class once per process, because a second registration under the same
  // name fails.
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"GlintWlxTestParent";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    return RegisterClassW(&wc);
  }();
  RECT area = {0, 0, 400, 300};
  // Turns the wanted 400 by 300 client area into the outer rectangle. Its left and top become
  // negative, hence the subtractions below.
  AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
  FWnd = CreateWindowExW(0, MAKEINTATOM(atom), L"Plugin parent",
                         WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20, 20,
                         area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
  if (!FWnd) throw std::runtime_error("cannot create the parent window");
  PumpMessages();
}

TParentWindow::~TParentWindow() {
  DestroyWindow(FWnd);
  PumpMessages();
}

void PumpMessages() {
  MSG msg;
  // Returns as soon as the queue is empty and does not wait for later messages.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TScratchFolder::TScratchFolder()
    : FPath(TempFolder() + L"glint-wlx-" + std::to_wstring(GetCurrentProcessId()) + L"\\") {
  RemoveFolder(FPath);
  CreateDirectoryW(FPath.c_str(), nullptr);
}

TScratchFolder::~TScratchFolder() { RemoveFolder(FPath); }

std::wstring TScratchFolder::Write(const std::wstring& name, const std::string& bytes) const {
  const std::wstring path = Path(name);
  // The handle closes on return, so a test may open the file again, even exclusively.
  TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file ||
      !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    throw std::runtime_error("cannot write a scratch file");
  return path;
}

std::string Hex(HWND handle) {
  // Room for the 16 digits of a 64-bit handle and the NUL. A null handle gives "0".
  char text[20];
  std::snprintf(text, sizeof text, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

std::string Wide(const std::wstring& text) {
  std::string out = "w:";
  // Four hex digits and the NUL, enough for one UTF-16 unit: "é" becomes 00e9.
  char unit[5];
  for (wchar_t c : text) {
    std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

std::string Ansi(const std::string& bytes) { return "a:" + HexBytes(bytes.data(), bytes.size()); }

std::string HexBytes(const void* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const auto b = static_cast<const unsigned char*>(bytes)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

size_t WorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.WorkingSetSize;
}

size_t HandleCount() {
  const std::optional<std::vector<HANDLE>> handles =
      testing::HandlesOfProcess(GetCurrentProcessId());
  if (!handles) throw std::runtime_error("the system's handle table cannot be read");
  return handles->size();
}

std::vector<COLORREF> CapturePixels(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  const int width = client.right, height = client.bottom;
  TWindowDC screen(nullptr);
  TMemDC dc(CreateCompatibleDC(screen.Get()));
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height stores the top row first, so pixel 0 is the top left one.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  TGdiObject bitmap(CreateDIBSection(dc.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
  // The window draws itself into the memory DC, so other windows covering it on the screen do not
  // matter.
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
  // GDI may batch its drawing. The bits are read directly below, so the batch has to be finished
  // first.
  GdiFlush();
  std::vector<COLORREF> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto* bgra = static_cast<const uint8_t*>(bits);
  // Each pixel is four bytes in the order blue, green, red, unused, and 32-bit rows have no
  // padding, so i * 4 reaches each of them.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = RGB(bgra[i * 4 + 2], bgra[i * 4 + 1], bgra[i * 4]);
  // The bitmap must be out of the DC before its owner deletes it at the end of the function.
  SelectObject(dc.Get(), old);
  return pixels;
}

}  // namespace glint::wlxtest
