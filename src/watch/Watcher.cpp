#include "watch/Watcher.h"

#include <algorithm>
#include <cwchar>
#include <deque>
#include <iterator>

#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "watch/Incident.h"

namespace glint {
namespace {

// Twice a second while a viewer call runs; otherwise seldom, yet soon enough to see a call
// that began just after a wake well before it could count as hung.
constexpr DWORD kWakeMs = 500;
constexpr DWORD kIdleWakeMs = 4000;
static_assert(kIdleWakeMs + kWakeMs < kHangMs);
constexpr DWORD kProcessEndMs = 3000;
constexpr ULONGLONG kMinuteMs = 60 * 1000;

// An exit code that only a fault gives: an NTSTATUS error, as the system ends a process with
// the code of the exception that nothing caught.
bool IsFaultExitCode(DWORD code) { return (code & 0xC0000000u) == 0xC0000000u; }

HANDLE HandleFromText(const wchar_t*& text) {
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, 10);
  if (end == text) return nullptr;
  text = end;
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

class TWatcher {
 public:
  TWatcher(TWatchBoard& Board, HANDLE Process, HANDLE Thread)
      : FBoard(Board), FProcess(Process), FThread(Thread) {}
  int Run();

 private:
  // Why the Glintbox watched ended, or nothing when it should not come back.
  std::optional<TIncidentKind> WaitForIncident();
  bool Hung();
  void EndWatched(UINT ExitCode);
  void RecordIncident(TIncidentKind Kind);
  void SkipViewer(const TBoardViewer& Viewer);
  bool StartAgain();
  void GiveUp();

  TWatchBoard& FBoard;
  TKernelHandle FProcess;
  TKernelHandle FThread;
  // What the last wake saw: a call is hung only when neither moved between two wakes.
  LONG64 FSeenCall = -1;
  LONG64 FSeenBeat = -1;
  bool FCallWasActive = false;
  std::deque<ULONGLONG> FIncidents;
};

int TWatcher::Run() {
  FBoard->WatcherProcessId = GetCurrentProcessId();
  for (;;) {
    const std::optional<TIncidentKind> incident = WaitForIncident();
    if (!incident) return 0;
    RecordIncident(*incident);
    const ULONGLONG now = GetTickCount64();
    while (!FIncidents.empty() && now - FIncidents.front() >= kMinuteMs) FIncidents.pop_front();
    FIncidents.push_back(now);
    if (FIncidents.size() >= kIncidentsPerMinute) {
      GiveUp();
      return 0;
    }
    if (!StartAgain()) return 1;
  }
}

std::optional<TIncidentKind> TWatcher::WaitForIncident() {
  TBoard& board = *FBoard;
  for (;;) {
    const HANDLE waits[] = {FProcess.Get(), FThread.Get()};
    const DWORD count = FThread ? 2 : 1;
    const DWORD woke =
        WaitForMultipleObjects(count, waits, FALSE, board.CallActive ? kWakeMs : kIdleWakeMs);
    FCallWasActive = board.CallActive != 0;
    if (woke == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(FProcess.Get(), &code);
      // Ended as asked, or from outside (the Task Manager's TerminateProcess): let it go.
      if (board.Ended || (!board.Faulted && !IsFaultExitCode(code))) return std::nullopt;
      if (!board.Faulted) board.FaultCode = code;
      return TIncidentKind::ikCrash;
    }
    if (woke == WAIT_OBJECT_0 + 1) {
      DWORD threadCode = 0;
      GetExitCodeThread(FThread.Get(), &threadCode);
      FThread.Reset();
      // The thread goes first also when the whole process is ended: that is told by the
      // process, a moment later (up to a second or so under Wine).
      if (board.Ended || WaitForSingleObject(FProcess.Get(), kProcessEndMs) == WAIT_OBJECT_0)
        continue;
      // The user-interface thread ends only with the program; alone, it died of a fault that
      // took only it (as a stack overflow does under Wine). The process ends with what the
      // thread died of, as it would have had the fault taken it all.
      if (!board.Faulted && IsFaultExitCode(threadCode)) board.FaultCode = threadCode;
      EndWatched(threadCode ? threadCode : 1);
      return TIncidentKind::ikCrash;
    }
    if (woke != WAIT_TIMEOUT) return std::nullopt;
    if (!Hung()) continue;
    EndWatched(kHungExitCode);
    // A Glintbox that hangs on its way out, after it was told to end, just ends.
    if (board.Ended) return std::nullopt;
    return TIncidentKind::ikHang;
  }
}

bool TWatcher::Hung() {
  const TBoard& board = *FBoard;
  if (!board.CallActive) {
    FSeenCall = -1;
    return false;
  }
  const LONG64 call = board.CallSequence;
  const LONG64 beat = board.Heartbeat;
  const bool moved = call != FSeenCall || beat != FSeenBeat;
  FSeenCall = call;
  FSeenBeat = beat;
  if (moved || GetTickCount64() - board.CallStartTick < kHangMs) return false;
  // A viewer that waits for the user in a dialog of its own still takes messages.
  const auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(board.MainWindow));
  return !IsWindow(window) || IsHungAppWindow(window);
}

void TWatcher::EndWatched(UINT ExitCode) {
  TerminateProcess(FProcess.Get(), ExitCode);
  WaitForSingleObject(FProcess.Get(), 5000);
}

void TWatcher::RecordIncident(TIncidentKind Kind) {
  TBoard& board = *FBoard;
  board.Incident = Kind;
  board.IncidentCode = Kind == TIncidentKind::ikCrash ? board.FaultCode : 0;
  CopyToBoard(board.IncidentModule, FromBoard(board.FaultModule));
  const std::optional<TBoardViewer> viewer = Culprit(board, Kind, FCallWasActive);
  board.IncidentViewer = viewer ? *viewer : TBoardViewer{};
  if (viewer) SkipViewer(board.IncidentViewer);
}

void TWatcher::SkipViewer(const TBoardViewer& Viewer) {
  TBoard& board = *FBoard;
  if (board.SkippedCount >= std::size(board.Skipped)) return;
  TBoardViewer& skipped = board.Skipped[board.SkippedCount++];
  skipped.Kind = Viewer.Kind;
  CopyToBoard(skipped.Viewer, FromBoard(Viewer.Viewer));
  // A handler, the text view's colours, a codec or the shell's part of a card is set aside
  // for the extension of the file it failed on; a plugin altogether.
  CopyToBoard(skipped.File, Viewer.Kind != TForeignKind::fkListerPlugin
                                ? ExtractFileExt(FromBoard(Viewer.File))
                                : std::wstring());
}

bool TWatcher::StartAgain() {
  TBoard& board = *FBoard;
  board.Ended = 0;
  board.Faulted = 0;
  board.FaultThreadId = 0;
  board.FaultCode = 0;
  board.FaultAddress = 0;
  board.FaultModule[0] = L'\0';
  board.FaultModuleCount = 0;
  board.LiveCount = 0;
  for (TThreadMark& mark : board.Threads) mark.ThreadId = 0;
  board.CallActive = 0;
  board.MainWindow = 0;
  FSeenCall = -1;
  const std::wstring exe = ApplicationExeName();
  HANDLE section = FBoard.Section();
  if (!SetHandleInformation(section, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return false;
  std::wstring commandLine = L"\"" + exe + L"\" " + kRestartSwitch + L" " +
                             std::to_wstring(reinterpret_cast<uintptr_t>(section));
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributes(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &section,
                                sizeof section, nullptr, nullptr))
    si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  const BOOL started =
      CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
  if (si.lpAttributeList) DeleteProcThreadAttributeList(list);
  SetHandleInformation(section, HANDLE_FLAG_INHERIT, 0);
  if (!started) return false;
  FProcess.Reset(pi.hProcess);
  FThread.Reset(pi.hThread);
  return true;
}

void TWatcher::GiveUp() {
  const std::wstring text = L"Glintbox stopped " + std::to_wstring(kIncidentsPerMinute) +
                            L" times within a minute and is not started again.\n\n" +
                            DescribeIncident(*FBoard);
  MessageBoxW(nullptr, text.c_str(), L"Glintbox", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

std::optional<std::wstring> SwitchArguments(const wchar_t* Switch) {
  const std::wstring commandLine = GetCommandLineW();
  const size_t at = commandLine.find(Switch);
  if (at == std::wstring::npos) return std::nullopt;
  return commandLine.substr(at + std::wcslen(Switch));
}

std::optional<int> RunWatcherIfAsked() {
  const std::optional<std::wstring> arguments = SwitchArguments(kWatchSwitch);
  if (!arguments) return std::nullopt;
  const wchar_t* text = arguments->c_str();
  const HANDLE section = HandleFromText(text);
  const HANDLE process = HandleFromText(text);
  const HANDLE thread = HandleFromText(text);
  // Handles that are not what an inheriting Glintbox passes: nothing to watch. Running as
  // Glintbox instead would start yet another watcher.
  if (!section || GetProcessId(process) == 0 || GetThreadId(thread) == 0) return 1;
  TWatchBoard board(section);
  if (!board.Valid()) return 1;
  return TWatcher(board, process, thread).Run();
}

}  // namespace glint
