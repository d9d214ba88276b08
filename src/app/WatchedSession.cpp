#include "app/WatchedSession.h"

#include <cwchar>
#include <vector>

#include "app/F_Main.h"
#include "watch/Watcher.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "preview/uHostPreview.h"
#include "textview/Highlight.h"

namespace glint {

TWatchedSession* WatchedSession = nullptr;

namespace {

// The board that the last-chance handler writes to: it runs with nothing else to go by.
TBoard* gFaultBoard = nullptr;

// A fault that nothing caught: the watcher is told what and where, and the process ends at
// once rather than after the system's crash report.
LONG WINAPI LastChance(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (TBoard* board = gFaultBoard) {
    board->FaultCode = record.ExceptionCode;
    board->FaultAddress = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
    HMODULE module = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(record.ExceptionAddress), &module))
      GetModuleFileNameW(module, board->FaultModule, kBoardPathChars);
    InterlockedExchange(&board->Faulted, 1);
  }
  TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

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

TWatchedSession::TWatchedSession() {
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
  gFaultBoard = &**FBoard;
  SetUnhandledExceptionFilter(LastChance);
  SetForeignCallListener(this);
  WatchedSession = this;
}

TWatchedSession::~TWatchedSession() {
  if (WatchedSession == this) WatchedSession = nullptr;
  if (!FBoard) return;
  SetForeignCallListener(nullptr);
  SetUnhandledExceptionFilter(nullptr);
  gFaultBoard = nullptr;
}

void TWatchedSession::Ended() noexcept {
  if (FBoard) InterlockedExchange(&(*FBoard)->Ended, 1);
}

void TWatchedSession::CallChanged(const TForeignCall* Current) noexcept {
  TBoard& board = **FBoard;
  if (!Current) {
    InterlockedExchange(&board.CallActive, 0);
    return;
  }
  // Where the windows are at the start of the outermost call is where a restart puts them.
  // Before the first beat the window is not where it will be yet.
  if (!board.CallActive && FBeaten) Snapshot();
  board.CallStartTick = Current->StartTick();
  board.Call.Kind = Current->Kind();
  CopyToBoard(board.Call.Viewer, Current->Viewer());
  CopyToBoard(board.Call.File, Current->File());
  InterlockedIncrement64(&board.CallSequence);
  InterlockedExchange(&board.CallActive, 1);
}

void TWatchedSession::Beat() noexcept {
  if (!FBoard) return;
  if (!FBeaten) {
    FBeaten = true;
    try {
      FirstBeat();
    } catch (...) {
      // Without a watcher, or with less put back, Glintbox runs on as it would alone.
    }
  }
  InterlockedIncrement64(&(*FBoard)->Heartbeat);
  // About once a second: a window moved by the user since the last viewer call.
  if (++FBeats % 10 == 0) Snapshot();
}

void TWatchedSession::FirstBeat() {
  (*FBoard)->MainWindow = reinterpret_cast<uintptr_t>(frmMain->Handle());
  if (FResumed)
    RestoreAfterShow();
  else
    StartWatcher();
  Snapshot();
}

// The watcher gets the board, this process and its user-interface thread (this one) by
// inheritance, and nothing else of ours.
void TWatchedSession::StartWatcher() {
  const TKernelHandle section = InheritableCopy(FBoard->Section(), FILE_MAP_READ | FILE_MAP_WRITE);
  const TKernelHandle process = InheritableCopy(
      GetCurrentProcess(), SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION);
  const TKernelHandle thread =
      InheritableCopy(GetCurrentThread(), SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION);
  if (!section || !process || !thread) return;
  const std::wstring exe = ApplicationExeName();
  std::wstring commandLine = L"\"" + exe + L"\" " + kWatchSwitch + L" " +
                             HandleText(section.Get()) + L" " + HandleText(process.Get()) + L" " +
                             HandleText(thread.Get());
  HANDLE inherited[] = {section.Get(), process.Get(), thread.Get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
  const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = listed ? list : nullptr;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  DeleteProcThreadAttributeList(list);
}

bool TWatchedSession::PluginSkipped(const std::wstring& Library) const {
  const TBoard& board = **FBoard;
  for (uint32_t i = 0; i < board.SkippedCount && i < std::size(board.Skipped); ++i)
    if (board.Skipped[i].Kind == TForeignKind::fkListerPlugin &&
        SameFileName(FromBoard(board.Skipped[i].Viewer), Library))
      return true;
  return false;
}

void TWatchedSession::RestoreBeforeShow() {
  if (!FResumed) return;
  const TBoard& board = **FBoard;
  for (uint32_t i = 0; i < board.SkippedCount && i < std::size(board.Skipped); ++i)
    if (board.Skipped[i].Kind == TForeignKind::fkPreviewHandler)
      SkipPreviewHandler(FromBoard(board.Skipped[i].File), FromBoard(board.Skipped[i].Viewer));
    else if (board.Skipped[i].Kind == TForeignKind::fkTextView)
      SkipColoursFor(FromBoard(board.Skipped[i].File));
  const TBoardSession& session = board.Session;
  if (!session.Valid) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  frmMain->HandleNeeded();
  if (GetWindowPlacement(frmMain->Handle(), &placement)) {
    placement.rcNormalPosition = session.NormalBounds;
    placement.showCmd = SW_HIDE;
    placement.flags = 0;
    SetWindowPlacement(frmMain->Handle(), &placement);
  }
  frmMain->SetTag(session.Tag);
  // Full screen comes back from the state it saved, once the window shows.
  frmMain->SetWindowState(
      WindowStateFromOrdinal(session.FullScreen ? session.Tag : session.WindowState));
  const std::wstring plugin = FromBoard(session.Plugin);
  if (plugin.empty() || PluginSkipped(plugin)) return;
  try {
    frmMain->actFileLoadPlugin.Dialog().FileName = plugin;
    frmMain->actFileLoadPluginAccept(nullptr);
  } catch (const Exception& e) {
    FRestoreError =
        L" The plugin \"" + ExtractFileName(plugin) + L"\" did not load again: " + e.Message();
  }
}

void TWatchedSession::RestoreAfterShow() {
  const TBoard& board = **FBoard;
  const TBoardSession& session = board.Session;
  if (session.Valid) {
    if (session.FullScreen && frmMain->BorderStyle() != TBorderStyle::bsNone)
      frmMain->actViewFullScreen.Execute();
    if (session.SentinelOpen && !frmMain->actViewSentinel.Checked())
      frmMain->actViewSentinel.Execute();
    if (session.ImageInfoOpen && !frmMain->actViewImageInfo.Checked())
      frmMain->actViewImageInfo.Execute();
  }
  if (board.Incident == TIncidentKind::ikNone) return;
  // Shown as the viewer stage shows its errors, after the first update, which hides it.
  frmMain->ShowInErrorPanel(DescribeRestart(board) + FRestoreError);
}

void TWatchedSession::Snapshot() noexcept {
  TBoardSession& session = (*FBoard)->Session;
  const HWND window = frmMain ? frmMain->Handle() : nullptr;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!window || !GetWindowPlacement(window, &placement)) return;
  session.NormalBounds = placement.rcNormalPosition;
  session.WindowState = static_cast<int32_t>(frmMain->WindowState());
  session.Tag = static_cast<int32_t>(frmMain->Tag());
  session.FullScreen = frmMain->BorderStyle() == TBorderStyle::bsNone;
  session.SentinelOpen = frmMain->actViewSentinel.Checked();
  session.ImageInfoOpen = frmMain->actViewImageInfo.Checked();
  if (const TWlxPluginWrapper* plugin = frmMain->WlxPlugin())
    CopyToBoard(session.Plugin, plugin->Filename());
  else
    session.Plugin[0] = L'\0';
  session.Valid = 1;
}

}  // namespace glint
