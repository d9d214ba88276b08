// Benchmark of the Lister plugin host over the fixture plugins (prints figures, asserts
// nothing):
//  - creating the wrapper and loading a file in the recorder plugin, median of 100;
//  - the fault guard's cost per call: an empty entry point called a million times directly
//    and through the guard;
//  - what 1,000 faults inside a plugin cost in memory and handles.
//   ListerBench.exe
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lister/WlxPluginWrapper.h"
#include "platform/FaultGuard.h"
#include "platform/Handles.h"

namespace glint {
namespace {

const std::wstring kIniFile = L"C:\\Programs\\Glintbox\\Glintbox.ini";

std::wstring FixturePath(const std::wstring& name) {
  // The macro is joined to the wide "/" as adjacent string literals, so it must expand to a
  // literal and not to a variable. The replacement below then turns every forward slash in the
  // path into a backslash.
  std::wstring path = GLINTBOX_WLX_FIXTURES L"/" + name;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

double NowMs() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // The counter is scaled to milliseconds in floating point, so fractions survive: 25,000 ticks at
  // 10,000,000 a second give 2.5.
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

size_t WorkingSetKb() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.WorkingSetSize / 1024;
}

// The resident set as Linux counts it: Wine reports no private bytes.
long ResidentKb() {
  // Wine usually maps Z: to the Linux root. Where the path cannot be opened the function returns
  // -1 instead of a size.
  TFileHandle status(CreateFileW(L"Z:\\proc\\self\\status", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  // Zero-filled and read one byte short of its size, so the text stays terminated for strstr.
  char text[4096] = {};
  DWORD got = 0;
  if (!status || !ReadFile(status.Get(), text, sizeof text - 1, &got, nullptr)) return -1;
  const char* line = std::strstr(text, "VmRSS:");
  // Skips the six characters of the label; strtol passes over the blanks and stops at the unit, so
  // "VmRSS:   5120 kB" gives 5120.
  return line ? std::strtol(line + 6, nullptr, 10) : -1;
}

HWND MakeParent() {
  return CreateWindowExW(0, L"STATIC", L"Lister benchmark", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                         420, 340, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void CreateAndLoad(HWND parent) {
  std::vector<double> times;
  // One pass more than the 100 that are kept.
  for (int i = 0; i < 101; ++i) {
    const double start = NowMs();
    auto wrapper =
        std::make_unique<TWlxPluginWrapper>(parent, FixturePath(L"Recorder.wlx"), kIniFile);
    wrapper->Load(L"C:\\files\\bench.txt", 0);
    const double elapsed = NowMs() - start;
    // Destroyed after the clock was read, so unloading is not in the figure; the pump then clears
    // leftover messages before the next pass.
    wrapper.reset();
    Pump();
    if (i > 0) times.push_back(elapsed);  // the first pays for the disk cache
  }
  // Sorting puts the best first and the worst last; of 100 times, index 50 is the upper of the two
  // middle ones.
  std::sort(times.begin(), times.end());
  std::printf(
      "create + Load (recorder plugin, window and all): median %.3f ms, best %.3f ms, "
      "worst %.3f ms over %zu\n",
      times[times.size() / 2], times.front(), times.back(), times.size());
}

using TEmptyEntry = int(WINAPI*)(HWND, int, int);

void GuardCost() {
  const HMODULE library = LoadLibraryW(FixturePath(L"Empty.wlx").c_str());
  const auto entry =
      reinterpret_cast<TEmptyEntry>(reinterpret_cast<void*>(GetProcAddress(library, "EmptyEntry")));
  if (!entry) {
    std::printf("guard: Empty.wlx not found\n");
    return;
  }
  constexpr int kCalls = 1000000;
  // Volatile, so the compiler cannot drop the loops. Both loops pay for the same addition, which
  // cancels out in the difference.
  volatile int sink = 0;
  double start = NowMs();
  for (int i = 0; i < kCalls; ++i) sink = sink + entry(nullptr, i, 0);
  const double direct = NowMs() - start;
  start = NowMs();
  for (int i = 0; i < kCalls; ++i)
    sink = sink + GuardedCall([entry, i] { return entry(nullptr, i, 0); });
  const double guarded = NowMs() - start;
  std::printf(
      "empty entry point x %d: direct %.1f ms (%.1f ns a call), guarded %.1f ms "
      "(%.1f ns a call), the guard adds %.1f ns a call\n",
      kCalls, direct, direct * 1e6 / kCalls, guarded, guarded * 1e6 / kCalls,
      (guarded - direct) * 1e6 / kCalls);
  // Only after the last call through entry, which points into this library.
  FreeLibrary(library);
}

void FaultMemory(HWND parent) {
  TWlxPluginWrapper wrapper(parent, FixturePath(L"Faulty.wlx"), kIniFile);
  const std::wstring file = L"C:\\files\\fault-load.txt";
  // Every fault goes through the same wrapper, so growth comes from repeated faults and not from
  // repeated loading. Any exception other than EExternal leaves the benchmark.
  auto faults = [&](int count) {
    int caught = 0;
    for (int i = 0; i < count; ++i) {
      try {
        wrapper.Load(file, 0);
      } catch (const EExternal&) {
        ++caught;
      }
    }
    return caught;
  };
  // Warm-up: what only the first faults allocate is already in the readings taken before the 1000.
  faults(50);
  const size_t workingBefore = WorkingSetKb();
  const long residentBefore = ResidentKb();
  const double start = NowMs();
  const int caught = faults(1000);
  const double elapsed = NowMs() - start;
  const size_t workingAfter = WorkingSetKb();
  const long residentAfter = ResidentKb();
  // The working sets are unsigned, so they are cast before subtracting; a shrinking set then
  // prints as a negative change instead of a huge number.
  std::printf(
      "1000 access violations in ListLoadW (%d caught) in %.1f ms (%.1f us each): "
      "working set %zu -> %zu KiB (%+lld KiB), resident %ld -> %ld KiB (%+ld KiB)\n",
      caught, elapsed, elapsed * 1000.0 / 1000, workingBefore, workingAfter,
      static_cast<long long>(workingAfter) - static_cast<long long>(workingBefore), residentBefore,
      residentAfter, residentAfter - residentBefore);
}

}  // namespace
}  // namespace glint

int main() {
  const HWND parent = glint::MakeParent();
  glint::Pump();
  glint::CreateAndLoad(parent);
  glint::GuardCost();
  glint::FaultMemory(parent);
  // Both functions that used this parent have destroyed their wrappers by now.
  DestroyWindow(parent);
  return 0;
}
