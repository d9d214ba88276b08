#pragma once
// Runs a HostStandIn process from a test or a tool: starts it in a job object that kills
// it if the driver dies, gives it its own temporary folder, sends it orders on its
// standard input and waits for each answer line.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Handles.h"

namespace glint::standin {

// What the stand-in reported in its "ready" line.
struct THostInfo {
  uint32_t Pid = 0;
  HWND Window = nullptr;
  uint32_t HWnd = 0;  // the window handle as the pamphlet holds it
  uint16_t Sequence = 0;
  std::wstring Sentinel;  // empty for /NoZB
  std::wstring Folder;    // the working folder
};

// This process's environment with TMP and TEMP set to tempFolder, as a CreateProcess
// block (CREATE_UNICODE_ENVIRONMENT): how a child gets its own temporary folder, since
// Wine ignores the Linux TMP and TEMP.
std::vector<wchar_t> EnvironmentWithTemp(const std::wstring& tempFolder);

// A child started suspended, put into a job that ends it when the job handle closes (so
// that not even its first moments outlive the caller), then resumed.
struct TJobProcess {
  TKernelHandle Job;
  TKernelHandle Process;
  DWORD Pid = 0;
};
// environment: a block from EnvironmentWithTemp, or empty for this process's own.
// Raises std::runtime_error naming what when the start fails; nothing is left running.
TJobProcess StartInJob(const std::wstring& exe, const std::wstring& args,
                       std::vector<wchar_t> environment, STARTUPINFOW& si, bool inheritHandles,
                       DWORD creationFlags, const std::string& what);

// "HostStandIn.exe" beside the running program (glint_use_host_standin puts it there).
std::wstring StandInBesideThisProgram();

// Removes a folder with everything in it; links to folders are removed, not followed. A
// reader may hold a file open for a moment, so sharing failures are tried again for a
// while. True when the folder is gone.
bool RemoveTree(const std::wstring& folder);

class THostStandIn {
 public:
  // Starts exe with the given arguments and waits for its ready line. tempFolder, when
  // given, becomes the child's TMP and TEMP; else it inherits this process's. Raises
  // std::runtime_error (with the child's output) when it does not become ready.
  explicit THostStandIn(const std::wstring& exe, const std::wstring& args = L"",
                        const std::wstring& tempFolder = L"", DWORD timeoutMs = 15000);
  // Ends it as its user would (end of input) and waits; kills it if that takes too long.
  ~THostStandIn();
  THostStandIn(const THostStandIn&) = delete;
  THostStandIn& operator=(const THostStandIn&) = delete;

  // Sends one order line and returns its answer line (without CR LF). Raises
  // std::runtime_error when no answer comes in time.
  std::string Order(const std::string& line, DWORD timeoutMs = 15000);
  // Orders that answer "ok <Sequence>": returns the Sequence; raises on "error".
  uint16_t OrderSequence(const std::string& line);

  const THostInfo& Info() const { return FInfo; }
  HANDLE Process() const { return FProcess.Get(); }
  // Closes its standard input: the stand-in treats that as the end.
  void CloseInput() { FInput.Reset(); }
  // True when it ended within timeoutMs.
  bool WaitForExit(DWORD timeoutMs);
  DWORD ExitCode() const;
  // Ends it at once, as a crash would: its working folder stays behind.
  void Kill();
  // Everything it has printed so far.
  std::string Output();

 private:
  void Launch(const std::wstring& exe, const std::wstring& args, const std::wstring& tempFolder,
              HANDLE output);
  std::string NextLine(DWORD timeoutMs);
  void ReadOutput();

  TKernelHandle FJob;
  TKernelHandle FProcess;
  TFileHandle FInput;
  TFileHandle FOutputReader;
  std::wstring FOutputFile;
  std::string FOutput;
  size_t FConsumed = 0;
  THostInfo FInfo;
};

}  // namespace glint::standin
