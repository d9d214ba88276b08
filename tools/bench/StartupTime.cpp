// Benchmark: start-up time, from CreateProcess to the first visible top-level window of the
// new process, for Glintbox, for a bare window program of ours and for the same program with
// the common controls and COM that Glintbox's first window needs, all started the same way
// (in turn, after one warm-up start each). Prints the medians and Glintbox's ratio to each.
//   StartupTime.exe [runs]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "hoststandin/StandInDriver.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"

namespace glint {
namespace {

using Clock = std::chrono::steady_clock;

bool HasVisibleTopLevelWindow(DWORD pid) {
  struct TFind {
    DWORD Pid;
    bool Found;
  } find{pid, false};
  EnumWindows(
      [](HWND wnd, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<TFind*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(wnd, &owner);
        if (owner == f->Pid && IsWindowVisible(wnd)) {
          f->Found = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.Found;
}

// Milliseconds from CreateProcess to the first visible window; the process is ended after.
double TimeOneStart(const std::wstring& exe, const std::vector<wchar_t>& environment) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  const auto t0 = Clock::now();
  standin::TJobProcess child =
      standin::StartInJob(exe, L"", environment, si, false, 0, "the program");
  for (;;) {
    if (HasVisibleTopLevelWindow(child.Pid)) break;
    if (WaitForSingleObject(child.Process.Get(), 0) == WAIT_OBJECT_0)
      throw std::runtime_error("the program ended before it showed a window");
    if (Clock::now() - t0 > std::chrono::seconds(20))
      throw std::runtime_error("no window within 20 s");
    Sleep(1);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  TerminateProcess(child.Process.Get(), 0);
  WaitForSingleObject(child.Process.Get(), 5000);
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int Run(int runs) {
  const std::wstring dir = ExtractFilePath(ApplicationExeName());
  // An empty temporary folder: Glintbox finds no host, as when it starts before ZTreeWin.
  const std::wstring temp =
      GetTempDirectory() + L"glint-startup-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(temp.c_str(), nullptr);
  const std::vector<wchar_t> environment = standin::EnvironmentWithTemp(temp);
  const std::wstring programs[3] = {dir + L"BareWindow.exe", dir + L"BareWindowControls.exe",
                                    dir + L"Glintbox.exe"};
  std::vector<double> times[3];
  for (const std::wstring& exe : programs) TimeOneStart(exe, environment);  // warm-up
  for (int i = 0; i < runs; ++i)
    for (int p = 0; p < 3; ++p) times[p].push_back(TimeOneStart(programs[p], environment));
  const auto figure = [&times](int p) {
    wchar_t text[96];
    swprintf(text, 96, L"%.1f ms (%.1f-%.1f)", Median(times[p]),
             *std::min_element(times[p].begin(), times[p].end()),
             *std::max_element(times[p].begin(), times[p].end()));
    return std::wstring(text);
  };
  const double bare = Median(times[0]), controls = Median(times[1]), glintbox = Median(times[2]);
  std::printf(
      "start-up to the first visible window, median of %d: bare window program %ls, Glintbox "
      "%ls, ratio %.2f (target 1.15); the bare window with the common controls and COM %ls, "
      "Glintbox's ratio to it %.2f\n",
      runs, figure(0).c_str(), figure(2).c_str(), glintbox / bare, figure(1).c_str(),
      glintbox / controls);
  standin::RemoveTree(temp);
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 15);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "StartupTime: %s\n", e.what());
    return 1;
  }
}
