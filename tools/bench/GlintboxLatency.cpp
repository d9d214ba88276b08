// Benchmark: how quickly Glintbox follows the host, beside the same program polling only (as
// it followed before the sentinel's changes woke it), in the same run. For each it starts a
// host stand-in and the program with a temporary folder of their own, then prints
//  - the latency from the host's rewrite of "zbar.dat" to the new caption of the main window,
//    over N changes at pseudo-random moments (median, mean, best, worst);
//  - the share of highlights shown during a key repeat: 100 small files highlighted 33 ms
//    apart, as ZTreeWin moves the highlight while an arrow key is held, each counted when
//    another thread, looking every millisecond or so, sees its caption.
//   GlintboxLatency.exe [changes]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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

constexpr int kKeyRepeatFiles = 100;
constexpr int kKeyRepeatMs = 33;

void Latency(standin::THostStandIn& host, HWND main, int changes, const char* what) {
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
  const bench::TSummary s = bench::Summarize(ms);
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
  std::printf(
      "latency from rewrite to caption over %d changes, %s: median %.1f ms, mean %.1f ms, "
      "best %.1f ms, worst %.1f ms\n",
      changes, what, s.Median, mean, s.Best, s.Worst);
}

void KeyRepeat(standin::THostStandIn& host, HWND main, const std::wstring& files,
               const char* what) {
  std::atomic<bool> stop{false};
  std::set<std::wstring> seen;
  std::thread watcher([&] {
    while (!stop) {
      seen.insert(Caption(main));
      Sleep(1);
    }
  });
  const auto start = Clock::now();
  for (int i = 1; i <= kKeyRepeatFiles; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kKeyRepeatMs * (i - 1)));
    host.Order("highlight " + Utf16ToUtf8(files + L"key-" + std::to_wstring(i) + L".txt"));
  }
  const double spent = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  WaitFor(2000, [&] {
    return Caption(main) == L"key-" + std::to_wstring(kKeyRepeatFiles) + L".txt - Glintbox";
  });
  Sleep(100);
  stop = true;
  watcher.join();
  int shown = 0;
  for (int i = 1; i <= kKeyRepeatFiles; ++i)
    shown += seen.count(L"key-" + std::to_wstring(i) + L".txt - Glintbox") ? 1 : 0;
  std::printf(
      "key repeat, %d small files highlighted %d ms apart (%.1f ms on average), %s: %d of %d "
      "shown (%.0f %%)\n",
      kKeyRepeatFiles, kKeyRepeatMs, spent / (kKeyRepeatFiles - 1), what, shown, kKeyRepeatFiles,
      100.0 * shown / kKeyRepeatFiles);
}

void Measure(standin::THostStandIn& host, const std::wstring& program, const char* what,
             const std::wstring& base, int changes) {
  const std::wstring dir = ExtractFilePath(ApplicationExeName());
  const std::wstring temp = base + L"tmp\\";
  host.Order("highlight ");

  STARTUPINFOW si = {};
  si.cb = sizeof si;
  const standin::TJobProcess glintbox = standin::StartInJob(
      dir + program, L"", standin::EnvironmentWithTemp(temp), si, false, 0, "Glintbox");
  HWND main = nullptr;
  // The first update names the stand-in's empty path: " - Glintbox".
  if (!WaitFor(20000, [&] {
        main = MainWindowOf(glintbox.Pid);
        return main && Caption(main) == L" - Glintbox";
      }))
    throw std::runtime_error("Glintbox did not follow the host");

  Latency(host, main, changes, what);
  KeyRepeat(host, main, base + L"files\\", what);
  PostMessageW(main, WM_CLOSE, 0, 0);
  WaitForSingleObject(glintbox.Process.Get(), 5000);
}

int Run(int changes) {
  const std::wstring dir = ExtractFilePath(ApplicationExeName());
  const std::wstring base =
      GetTempDirectory() + L"glint-latency-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  for (const wchar_t* folder : {L"", L"tmp", L"host", L"files"})
    CreateDirectoryW((base + folder).c_str(), nullptr);
  CopyFileW((dir + L"HostStandIn.exe").c_str(), (base + L"host\\HostStandIn.exe").c_str(), FALSE);
  for (int i = 1; i <= kKeyRepeatFiles; ++i) {
    const std::wstring name = base + L"files\\key-" + std::to_wstring(i) + L".txt";
    TFileHandle file(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const std::string text = "A small file, number " + std::to_string(i) + ".\r\n";
    DWORD put = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  }

  {
    standin::THostStandIn host(base + L"host\\HostStandIn.exe", L"", base + L"tmp\\");
    Measure(host, L"GlintboxPollOnly.exe", "polling only (as before)", base, changes);
    Measure(host, L"Glintbox.exe", "woken by changes", base, changes);
  }
  standin::RemoveTree(base);
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 40);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "GlintboxLatency: %s\n", e.what());
    return 1;
  }
}
