#pragma once
// Glintbox run for a benchmark as the user runs it: beside the host stand-in, each in a
// folder of its own under the temporary folder, until the session ends. The benchmarks of
// the own viewer's views (text, cards, archives, media) derive what they measure from it.
#include <windows.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/F_Main.h"
#include "bench/BenchSupport.h"
#include "hoststandin/StandInDriver.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextConv.h"

namespace glint::bench {

class TGlintboxSession {
 public:
  // Name: the session's folder under the temporary folder, also how its process is found.
  explicit TGlintboxSession(const std::wstring& name) : FBase(GetTempDirectory() + name + L"\\") {
    const std::wstring dir = ExtractFilePath(ApplicationExeName());
    const std::wstring temp = FBase + L"tmp\\", hostDir = FBase + L"host\\", app = FBase + L"app\\";
    for (const std::wstring& folder : {FBase, temp, hostDir, app})
      CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW((dir + L"HostStandIn.exe").c_str(), (hostDir + L"HostStandIn.exe").c_str(), FALSE);
    CopyFileW((dir + L"Glintbox.exe").c_str(), (app + L"Glintbox.exe").c_str(), FALSE);
    FHost = std::make_unique<standin::THostStandIn>(hostDir + L"HostStandIn.exe", L"", temp);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    FGlintbox = standin::StartInJob(app + L"Glintbox.exe", L"", standin::EnvironmentWithTemp(temp),
                                    si, false, 0, "Glintbox");
    if (!WaitFor(20000, [&] {
          FMain = MainWindowOf(FGlintbox.Pid);
          return FMain && Caption(FMain) == L" - Glintbox";
        }))
      throw std::runtime_error("Glintbox did not follow the host");
    FLinuxPid = LinuxPidOf(name + L"\\app\\Glintbox.exe");
  }
  virtual ~TGlintboxSession() {
    PostMessageW(FMain, WM_CLOSE, 0, 0);
    WaitForSingleObject(FGlintbox.Process.Get(), 5000);
    FHost.reset();
    standin::RemoveTree(FBase);
  }
  TGlintboxSession(const TGlintboxSession&) = delete;
  TGlintboxSession& operator=(const TGlintboxSession&) = delete;

  // Keys typed go to Glintbox, as when the user works in it.
  void BringToFront() {
    WaitFor(5000, [&] {
      SetForegroundWindow(FMain);
      return GetForegroundWindow() == FMain;
    });
  }

  void Highlight(const std::wstring& path) {
    FHost->OrderSequence("highlight " + Utf16ToUtf8(path));
  }

  // Milliseconds from since until the caption names file.
  double FollowTime(const std::wstring& file, Clock::time_point since) {
    const std::wstring want = ExtractFileName(file) + L" - Glintbox";
    if (!WaitFor(20000, [&] { return Caption(FMain) == want; }))
      throw std::runtime_error("the caption did not follow");
    return MsSince(since);
  }

  // Glintbox's own viewer: its window is made when it first shows something.
  HWND Viewer() const { return GetDlgItem(GetDlgItem(FMain, idTbcPreview), idTxvText); }
  HWND Main() const { return FMain; }

  // The most memory the process has held so far, as Linux counts it; -1 outside Wine.
  double PeakMiB() const {
    const auto kb = FLinuxPid ? LinuxStatusKb(*FLinuxPid, "VmHWM") : std::nullopt;
    return kb ? *kb / 1024.0 : -1.0;
  }

  const std::wstring& Base() const { return FBase; }

 protected:
  std::wstring FBase;
  std::unique_ptr<standin::THostStandIn> FHost;
  standin::TJobProcess FGlintbox;
  HWND FMain = nullptr;
  std::optional<unsigned> FLinuxPid;
};

}  // namespace glint::bench
