// Benchmark: how long a highlight takes from the host's rewrite of "zbar.dat" to the new
// caption of Glintbox's main window. Starts a host stand-in and Glintbox with a temporary
// folder of their own, makes N changes at pseudo-random moments of the polling cycle and
// prints the median, mean and worst latency.
//   GlintboxLatency.exe [changes]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "hoststandin/StandInDriver.h"
#include "platform/Handles.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

using bench::Caption;
using bench::Clock;
using bench::MainWindowOf;
using bench::WaitFor;

int Run(int changes) {
  const std::wstring dir = ExtractFilePath(ApplicationExeName());
  const std::wstring base =
      GetTempDirectory() + L"glint-latency-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  const std::wstring temp = base + L"tmp\\", hostDir = base + L"host\\";
  CreateDirectoryW(base.c_str(), nullptr);
  CreateDirectoryW(temp.c_str(), nullptr);
  CreateDirectoryW(hostDir.c_str(), nullptr);
  CopyFileW((dir + L"HostStandIn.exe").c_str(), (hostDir + L"HostStandIn.exe").c_str(), FALSE);

  int result = 1;
  {
    standin::THostStandIn host(hostDir + L"HostStandIn.exe", L"", temp);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    const standin::TJobProcess glintbox = standin::StartInJob(
        dir + L"Glintbox.exe", L"", standin::EnvironmentWithTemp(temp), si, false, 0, "Glintbox");
    const DWORD pid = glintbox.Pid;
    const HANDLE process = glintbox.Process.Get();

    HWND main = nullptr;
    // The first update names the stand-in's empty path: " - Glintbox".
    if (!WaitFor(20000, [&] {
          main = MainWindowOf(pid);
          return main && Caption(main) == L" - Glintbox";
        }))
      throw std::runtime_error("Glintbox did not follow the host");

    std::vector<double> ms;
    uint32_t seed = 12345;
    for (int i = 1; i <= changes; ++i) {
      // Land the rewrite at a different point of the 100 ms polling cycle each time.
      seed = seed * 1103515245u + 12345u;
      Sleep((seed >> 16) % 100);
      const std::wstring name = L"latency-" + std::to_wstring(i) + L".txt";
      const auto t0 = Clock::now();
      host.Order("highlight C:\\bench\\" + Utf16ToUtf8(name));
      if (!WaitFor(5000, [&] { return Caption(main) == name + L" - Glintbox"; }))
        throw std::runtime_error("caption did not follow change " + std::to_string(i));
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    std::printf(
        "latency from rewrite to caption over %d changes: median %.1f ms, mean %.1f ms, "
        "best %.1f ms, worst %.1f ms\n",
        changes, median, mean, sorted.front(), sorted.back());
    PostMessageW(main, WM_CLOSE, 0, 0);
    WaitForSingleObject(process, 5000);
    result = 0;
  }
  standin::RemoveTree(base);
  return result;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 50);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "GlintboxLatency: %s\n", e.what());
    return 1;
  }
}
