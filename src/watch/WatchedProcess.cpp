#include "watch/WatchedProcess.h"

#include <cwchar>
#include <optional>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Thread.h"
#include "watch/Watcher.h"

namespace glint {

TWatchedProcess* WatchedProcess = nullptr;

namespace {

// A handle of this process that the child can inherit; closed by the owner.
TKernelHandle InheritableCopy(HANDLE handle, DWORD access) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, TRUE, 0))
    return {};
  return TKernelHandle(copy);
}

std::wstring HandleText(HANDLE handle) {
  return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
}

}  // namespace

TWatchedProcess::TWatchedProcess() {
  if (const std::optional<std::wstring> arguments = SwitchArguments(kRestartSwitch)) {
    const auto section = reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(std::wcstoull(arguments->c_str(), nullptr, 10)));
    auto board = std::make_unique<TWatchBoard>(section);
    if (board->Valid()) {
      FBoard = std::move(board);
      FResumed = true;
    }
  }
  if (!FBoard) {
    auto board = std::make_unique<TWatchBoard>();
    if (!board->Valid()) return;
    FBoard = std::move(board);
  }
  (*FBoard)->MainThreadId = GetCurrentThreadId();
  SetThreadMarkPlaces((*FBoard)->Threads);
  FLastChance = std::make_unique<TLastChance>(**FBoard);
  if (FResumed)
    // The watcher that started this Glintbox watches it already.
    FLastChance->SetWatcher(
        TKernelHandle(OpenProcess(SYNCHRONIZE, FALSE, (*FBoard)->WatcherProcessId)));
  else
    StartWatcher();
  SetForeignCallListener(this);
  WatchedProcess = this;
}

TWatchedProcess::~TWatchedProcess() {
  if (WatchedProcess == this) WatchedProcess = nullptr;
  if (!FBoard) return;
  SetForeignCallListener(nullptr);
  FLastChance.reset();
  // Threads that nobody joins may still be inside a step, and clear its mark on the board as
  // they leave it: the board stays mapped until the process ends.
  SetThreadMarkPlaces(nullptr);
  static_cast<void>(FBoard.release());
}

void TWatchedProcess::Attach(IWatchedWindow& Window) {
  if (!FBoard) return;
  FWindow = &Window;
  (*FBoard)->MainWindow = reinterpret_cast<uintptr_t>(Window.Handle());
  if (!FResumed) return;
  FRestore = std::make_unique<TSessionRestore>(**FBoard, Window);
  FRestore->BeforeShow();
}

void TWatchedProcess::Ended() noexcept {
  if (FBoard) InterlockedExchange(&(*FBoard)->Ended, 1);
}

void TWatchedProcess::CallChanged(const TForeignCall* Current) noexcept {
  TBoard& board = **FBoard;
  if (!Current) {
    InterlockedExchange(&board.CallActive, 0);
    return;
  }
  // Before the first call into a viewer: the watcher is what sees it if it never returns,
  // also on the file highlighted when Glintbox started.
  TakeWatcher(kWatcherStartMs);
  // Where the windows are at the start of the outermost call is where a restart puts them,
  // looked at once a second at most. Before the first beat the window is not where it will
  // be yet.
  if (!board.CallActive && FBeaten) SnapshotWhenDue();
  board.CallStartTick = Current->StartTick();
  board.Call.Kind = Current->Kind();
  CopyToBoard(board.Call.Viewer, Current->Viewer());
  CopyToBoard(board.Call.File, Current->File());
  InterlockedIncrement64(&board.CallSequence);
  InterlockedExchange(&board.CallActive, 1);
}

void TWatchedProcess::ViewersChanged() noexcept {
  TBoard& board = **FBoard;
  uint32_t count = 0;
  for (const TForeignViewerEntry& viewer : ForeignViewers()) {
    if (viewer.Kind == TForeignKind::fkNone || count >= kBoardLiveViewers) continue;
    TBoardLiveViewer& live = board.Live[count++];
    live.Viewer.Kind = viewer.Kind;
    CopyToBoard(live.Viewer.Viewer, viewer.Name);
    CopyToBoard(live.Viewer.File, viewer.File);
    live.Module = reinterpret_cast<uintptr_t>(viewer.Module);
  }
  board.LiveCount = count;
}

void TWatchedProcess::Beat() noexcept {
  if (!FBoard) return;
  TakeWatcher(0);
  if (!FBeaten) {
    FBeaten = true;
    try {
      if (FRestore) FRestore->AfterShow();
    } catch (...) {
      // With less put back, Glintbox runs on as it would have anyway.
    }
    Snapshot();
  }
  InterlockedIncrement64(&(*FBoard)->Heartbeat);
  // About once a second: a window moved by the user since the last viewer call. Beats come
  // faster while the user works in Glintbox, so the clock decides, not their count.
  SnapshotWhenDue();
}

void TWatchedProcess::SnapshotWhenDue() noexcept {
  if (GetTickCount64() - FLastSnapshot >= 1000) Snapshot();
}

// What the thread that starts the watcher is handed, and hands back.
struct TWatchedProcess::TWatcherStart {
  TKernelHandle Section;
  TKernelHandle Process;
  TKernelHandle Thread;
  // Set when the first window has shown (the first beat) or a viewer call comes.
  TKernelHandle Go{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  TKernelHandle Done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // The watcher's process, once Done is set; empty when it could not be started.
  TKernelHandle Watcher;
};

namespace {

TKernelHandle LaunchWatcher(const TKernelHandle& section, const TKernelHandle& process,
                            const TKernelHandle& thread) {
  const std::wstring exe = ApplicationExeName();
  std::wstring commandLine = L"\"" + exe + L"\" " + kWatchSwitch + L" " +
                             HandleText(section.Get()) + L" " + HandleText(process.Get()) + L" " +
                             HandleText(thread.Get());
  HANDLE inherited[] = {section.Get(), process.Get(), thread.Get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return {};
  const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  // It shows no window: the pointer shows no "working in background" for it.
  si.StartupInfo.dwFlags = STARTF_FORCEOFFFEEDBACK;
  si.lpAttributeList = listed ? list : nullptr;
  PROCESS_INFORMATION pi{};
  const BOOL started =
      CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(list);
  if (!started) return {};
  CloseHandle(pi.hThread);
  return TKernelHandle(pi.hProcess);
}

}  // namespace

// The watcher gets the board, this process and its user-interface thread (this one) by
// inheritance, and nothing else of ours. Its process is made on a thread of its own that
// starts with the program and makes it once the first window shows (at the first beat), or
// at the first viewer call, whichever comes first, or after a second at the latest: the
// start of a process does not share the processor with the first window, and the
// user-interface thread never waits for it unless a viewer call comes first. Tried once:
// without a watcher, Glintbox runs as it would alone, and a crash goes to the system's
// report.
void TWatchedProcess::StartWatcher() noexcept {
  try {
    auto start = std::make_shared<TWatcherStart>();
    start->Section = InheritableCopy(FBoard->Section(), FILE_MAP_READ | FILE_MAP_WRITE);
    start->Process = InheritableCopy(
        GetCurrentProcess(), SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION);
    // Only on this thread does GetCurrentThread name the user-interface thread.
    start->Thread =
        InheritableCopy(GetCurrentThread(), SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION);
    if (!start->Section || !start->Process || !start->Thread || !start->Go || !start->Done) return;
    StartThread([start] {
      WaitForSingleObject(start->Go.Get(), kWatcherLaunchMs);
      start->Watcher = LaunchWatcher(start->Section, start->Process, start->Thread);
      SetEvent(start->Done.Get());
    });
    FStart = std::move(start);
  } catch (...) {
    // No watcher, as when it cannot be started.
  }
}

void TWatchedProcess::TakeWatcher(unsigned long WaitMs) noexcept {
  if (!FStart) return;
  SetEvent(FStart->Go.Get());
  if (WaitForSingleObject(FStart->Done.Get(), WaitMs) != WAIT_OBJECT_0) return;
  if (FStart->Watcher) FLastChance->SetWatcher(std::move(FStart->Watcher));
  FStart.reset();
}

void TWatchedProcess::Snapshot() noexcept {
  FLastSnapshot = GetTickCount64();
  if (FWindow) FWindow->Record((*FBoard)->Session);
}

}  // namespace glint
