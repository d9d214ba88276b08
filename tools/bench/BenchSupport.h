#pragma once
// What the benchmarks that run Glintbox in a process of its own share: finding its window,
// waiting for what it shows, reading its pixels off the screen and its memory as Linux
// counts it, and small statistics.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glint::bench {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start);

// Checks condition every millisecond until it holds or timeoutMs pass; true when it held.
template <typename F>
bool WaitFor(DWORD timeoutMs, F condition) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (condition()) return true;
    Sleep(1);
  }
  return condition();
}

// The main window of process pid, visible or not; null when it has none.
HWND MainWindowOf(DWORD pid);
// A window's caption: for a window of another process, read without a message to it.
std::wstring Caption(HWND wnd);
// The pixel on the screen, as another program would capture it.
COLORREF ScreenPixel(POINT at);
// Whether each channel of a is within tolerance of b's (lossy pictures shift colours).
bool NearColor(COLORREF a, COLORREF b, int tolerance = 40);

// The Linux pid of the Wine process whose command line contains needle (compared without
// regard to case, "/" taken as "\"); nothing outside Wine.
std::optional<unsigned> LinuxPidOf(const std::wstring& needle);
// A "Vm..." field of /proc/PID/status, in KiB.
std::optional<uint64_t> LinuxStatusKb(unsigned pid, const char* field);
// The CPU time of all threads of a Linux process as the scheduler counts it, in ms: fine
// enough for a process that is idle. Nothing outside Wine.
std::optional<double> LinuxCpuMs(unsigned pid);

struct TSummary {
  double Median = 0;
  double Best = 0;
  double Worst = 0;
};
TSummary Summarize(std::vector<double> ms);

}  // namespace glint::bench
