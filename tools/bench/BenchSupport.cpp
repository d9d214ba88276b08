/*
 * Watches another process from outside: its window and caption through the window manager, colours
 * off the screen, and memory and CPU time from text under Z:\proc. LinuxPidOf supplies the pid
 * that LinuxStatusKb and LinuxCpuMs take, and all three build their paths with ProcFolder and read
 * through ReadProcFile. Where the folder or field cannot be found, they return an empty optional.
 * Nothing is kept between calls, so each one reads afresh.
 */
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "platform/Handles.h"

namespace glint::bench {
namespace {

std::wstring Folded(std::wstring text) {
  for (wchar_t& c : text) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  return text;
}

// A file of /proc, read whole: its size is not known before.
std::string ReadProcFile(const std::wstring& path) {
  TFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
  std::string text;
  if (!file) return text;
  char chunk[4096];
  DWORD got = 0;
  // Ends at a failed read as well as at the end of the file; what was read until then is kept.
  while (ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
    text.append(chunk, got);
  return text;
}

std::wstring ProcFolder(unsigned pid) { return L"Z:\\proc\\" + std::to_wstring(pid) + L"\\"; }

}  // namespace

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

HWND MainWindowOf(DWORD pid) {
  struct TFind {
    DWORD Pid;
    HWND Window;
  } find{pid, nullptr};
  EnumWindows(
      [](HWND wnd, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<TFind*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(wnd, &owner);
        wchar_t cls[64];
        // The class name is compared only if the call succeeded, since cls is not initialised.
        if (owner == f->Pid && GetClassNameW(wnd, cls, 64) && std::wstring(cls) == L"TfrmMain") {
          f->Window = wnd;
          // Stops the enumeration, so the first match wins.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.Window;
}

std::wstring Caption(HWND wnd) {
  wchar_t text[512];
  const int n = GetWindowTextW(wnd, text, 512);
  return std::wstring(text, n > 0 ? n : 0);
}

COLORREF ScreenPixel(POINT at) {
  TWindowDC screen(nullptr);
  return GetPixel(screen.Get(), at.x, at.y);
}

bool NearColor(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

std::optional<unsigned> LinuxPidOf(const std::wstring& needle) {
  const std::wstring wanted = Folded(needle);
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileW(L"Z:\\proc\\*", &data));
  if (!find) return std::nullopt;
  do {
    const std::wstring name = data.cFileName;
    // Process folders have purely numeric names; this passes over entries such as "self".
    if (name.empty() || !std::all_of(name.begin(), name.end(), iswdigit)) continue;
    const unsigned pid = static_cast<unsigned>(std::wcstoul(name.c_str(), nullptr, 10));
    const std::string line = ReadProcFile(ProcFolder(pid) + L"cmdline");
    // Arguments in cmdline are separated by NUL characters; building from the iterator range keeps
    // them, so the search reaches past the first argument.
    if (Folded(std::wstring(line.begin(), line.end())).find(wanted) != std::wstring::npos)
      return pid;
  } while (FindNextFileW(find.Get(), &data));
  return std::nullopt;
}

std::optional<uint64_t> LinuxStatusKb(unsigned pid, const char* field) {
  const std::string status = ReadProcFile(ProcFolder(pid) + L"status");
  // The leading newline and the colon make the whole field name match at the start of a line;
  // strtoull then skips the blanks and stops before the unit.
  const std::string key = std::string("\n") + field + ":";
  const size_t at = status.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(status.c_str() + at + key.size(), nullptr, 10);
}

std::optional<double> LinuxCpuMs(unsigned pid) {
  const std::wstring tasks = ProcFolder(pid) + L"task\\";
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileW((tasks + L"*").c_str(), &data));
  if (!find) return std::nullopt;
  double ns = 0;
  do {
    if (data.cFileName[0] == L'.') continue;
    // The first number in schedstat is the time spent running, in nanoseconds; strtod stops at the
    // space after it.
    ns += std::strtod(ReadProcFile(tasks + data.cFileName + L"\\schedstat").c_str(), nullptr);
  } while (FindNextFileW(find.Get(), &data));
  return ns / 1e6;
}

TSummary Summarize(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  // An even count averages the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5.
  const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  return {median, ms.front(), ms.back()};
}

}  // namespace glint::bench
