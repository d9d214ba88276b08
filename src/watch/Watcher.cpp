#include "watch/Watcher.h"

#include <cwchar>
#include <deque>
#include <iterator>

#include "platform/FileName.h"
#include "platform/FileSystem.h"

namespace glint {
namespace {

// Twice a second while a viewer call runs; otherwise seldom, yet soon enough to see a call
// that began just after a wake well before it could count as hung.
constexpr DWORD kWakeMs = 500;
constexpr DWORD kIdleWakeMs = 4000;
static_assert(kIdleWakeMs + kWakeMs < kHangMs);
constexpr DWORD kProcessEndMs = 3000;
constexpr ULONGLONG kMinuteMs = 60 * 1000;
// The exit code of a Glintbox that the watcher ended: hung, or without its window's thread.
constexpr UINT kEndedExitCode = 0xC000012Du;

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

const wchar_t* FaultName(uint32_t code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return L"Access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return L"Stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return L"Illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return L"Integer division by zero";
    case 0xC0000374u:
      return L"Heap corruption";
    default:
      return nullptr;
  }
}

std::wstring FaultText(uint32_t code) {
  if (code == 0) return L"its window's thread ended";
  if (const wchar_t* name = FaultName(code)) return name;
  wchar_t text[32];
  std::swprintf(text, std::size(text), L"exception %08X", static_cast<unsigned>(code));
  return text;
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
  void EndWatched();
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
      FThread.Reset();
      // The thread goes first also when the whole process is ended: that is told by the
      // process, a moment later (up to a second or so under Wine).
      if (board.Ended || WaitForSingleObject(FProcess.Get(), kProcessEndMs) == WAIT_OBJECT_0)
        continue;
      // The user-interface thread ends only with the program; alone, it died of a fault that
      // took only it (as a stack overflow does under Wine).
      EndWatched();
      return TIncidentKind::ikCrash;
    }
    if (woke != WAIT_TIMEOUT) return std::nullopt;
    if (!Hung()) continue;
    EndWatched();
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

void TWatcher::EndWatched() {
  TerminateProcess(FProcess.Get(), kEndedExitCode);
  WaitForSingleObject(FProcess.Get(), 5000);
}

// The viewer that was running when it happened: the call in progress, or for a crash
// outside any call, the plugin when the fault was in its library.
void TWatcher::RecordIncident(TIncidentKind Kind) {
  TBoard& board = *FBoard;
  board.Incident = Kind;
  board.IncidentCode = Kind == TIncidentKind::ikCrash ? board.FaultCode : 0;
  CopyToBoard(board.IncidentModule, FromBoard(board.FaultModule));
  board.IncidentViewer = TBoardViewer{};
  const std::wstring plugin = FromBoard(board.Session.Plugin);
  if (FCallWasActive) {
    board.IncidentViewer = board.Call;
  } else if (Kind == TIncidentKind::ikCrash && !plugin.empty() &&
             SameFileName(FromBoard(board.FaultModule), plugin)) {
    board.IncidentViewer.Kind = TForeignKind::fkListerPlugin;
    CopyToBoard(board.IncidentViewer.Viewer, plugin);
    if (board.Call.Kind == TForeignKind::fkListerPlugin)
      CopyToBoard(board.IncidentViewer.File, FromBoard(board.Call.File));
  }
  if (board.IncidentViewer.Kind != TForeignKind::fkNone) SkipViewer(board.IncidentViewer);
}

void TWatcher::SkipViewer(const TBoardViewer& Viewer) {
  TBoard& board = *FBoard;
  if (board.SkippedCount >= std::size(board.Skipped)) return;
  TBoardViewer& skipped = board.Skipped[board.SkippedCount++];
  skipped.Kind = Viewer.Kind;
  CopyToBoard(skipped.Viewer, FromBoard(Viewer.Viewer));
  // A handler is set aside for the extension of the file it failed on.
  // A handler, or the text view's colours, is set aside for the extension of the file it
  // failed on.
  CopyToBoard(skipped.File, Viewer.Kind == TForeignKind::fkPreviewHandler ||
                                    Viewer.Kind == TForeignKind::fkTextView
                                ? ExtractFileExt(FromBoard(Viewer.File))
                                : std::wstring());
}

bool TWatcher::StartAgain() {
  TBoard& board = *FBoard;
  board.Ended = 0;
  board.Faulted = 0;
  board.FaultCode = 0;
  board.FaultAddress = 0;
  board.FaultModule[0] = L'\0';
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

std::wstring DescribeIncident(const TBoard& Board) {
  const TBoardViewer& viewer = Board.IncidentViewer;
  const bool hang = Board.Incident == TIncidentKind::ikHang;
  std::wstring text = hang ? L"Glintbox stopped responding"
                           : L"Glintbox crashed (" + FaultText(Board.IncidentCode) + L")";
  const std::wstring file = ExtractFileName(FromBoard(viewer.File));
  switch (viewer.Kind) {
    case TForeignKind::fkListerPlugin:
      text += L" in the Lister plugin \"" + ExtractFileName(FromBoard(viewer.Viewer)) + L"\"";
      break;
    case TForeignKind::fkPreviewHandler:
      text += L" in the preview handler " + FromBoard(viewer.Viewer);
      break;
    case TForeignKind::fkTextView:
      text += L" in the text view";
      break;
    case TForeignKind::fkNone: {
      const std::wstring module = ExtractFileName(FromBoard(Board.IncidentModule));
      if (!module.empty()) text += L" in \"" + module + L"\"";
      break;
    }
  }
  if (!file.empty()) text += L" while it showed \"" + file + L"\"";
  return text + L".";
}

std::wstring DescribeRestart(const TBoard& Board) {
  std::wstring text = DescribeIncident(Board) + L" It was started again";
  const TBoardViewer& viewer = Board.IncidentViewer;
  if (viewer.Kind == TForeignKind::fkListerPlugin)
    text += L" without the plugin";
  else if (viewer.Kind == TForeignKind::fkPreviewHandler)
    text += L" without that handler for \"" + ExtractFileExt(FromBoard(viewer.File)) + L"\" files";
  else if (viewer.Kind == TForeignKind::fkTextView)
    text += L" without colours for \"" + ExtractFileExt(FromBoard(viewer.File)) + L"\" files";
  return text + L".";
}

}  // namespace glint
