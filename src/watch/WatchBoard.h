#pragma once
// What Glintbox and its watcher share: one small section of memory that Glintbox writes as
// it runs (its heartbeat, the viewer call it is in, the steps its other threads are in,
// where its windows are) and the watcher
// reads when Glintbox hangs or dies, and that the watcher fills for the Glintbox it starts
// again (what happened, which viewers to leave out).
#include <windows.h>

#include <cstdint>
#include <string>

#include "watch/ForeignCall.h"
#include "platform/Handles.h"

namespace glint {

inline constexpr size_t kBoardPathChars = 1024;
inline constexpr size_t kBoardLiveViewers = kForeignViewerPlaces;
inline constexpr size_t kBoardFaultModules = 8;

// A viewer and the file it was asked about; for a handler that is set aside, File holds the
// extension it is set aside for.
struct TBoardViewer {
  TForeignKind Kind = TForeignKind::fkNone;
  wchar_t Viewer[kBoardPathChars];
  wchar_t File[kBoardPathChars];
};

// Where the main window was and what was open, to start again the same way.
struct TBoardSession {
  uint32_t Valid;
  RECT NormalBounds;
  int32_t WindowState;  // the form's window state ordinal
  int32_t Tag;
  uint32_t FullScreen;
  uint32_t SentinelOpen;
  uint32_t ImageInfoOpen;
  wchar_t Plugin[kBoardPathChars];
};

// A viewer loaded in the watched Glintbox, and where its code lies there.
struct TBoardLiveViewer {
  TBoardViewer Viewer;
  uint64_t Module;
};

enum class TIncidentKind : uint32_t { ikNone, ikHang, ikCrash };

struct TBoard {
  uint32_t Magic;
  uint32_t Size;
  // Written by Glintbox.
  uint64_t MainWindow;
  uint32_t MainThreadId;  // the user-interface thread's
  volatile LONG64 Heartbeat;
  // Changes with every viewer call that begins; Call is the innermost one running while
  // CallActive is set, and the last one after.
  volatile LONG64 CallSequence;
  volatile LONG CallActive;
  uint64_t CallStartTick;
  TBoardViewer Call;
  TBoardSession Session;
  // The steps running on Glintbox's other threads: a fault there is that step's.
  TThreadMark Threads[kThreadMarkPlaces];
  // The viewers loaded now: a crash in one's library is that viewer's.
  uint32_t LiveCount;
  TBoardLiveViewer Live[kBoardLiveViewers];
  // Set when Glintbox ends as the user or ZTreeWin asked.
  volatile LONG Ended;
  // Set by Glintbox's last-chance handler of a fault that nothing else caught: the code,
  // the faulting thread, the raiser's address and module, and the modules of the code on
  // the faulting thread's stack, innermost first, the system's own left out.
  volatile LONG Faulted;
  uint32_t FaultThreadId;
  uint32_t FaultCode;
  uint64_t FaultAddress;
  wchar_t FaultModule[kBoardPathChars];
  uint32_t FaultModuleCount;
  uint64_t FaultModules[kBoardFaultModules];
  // The watcher's process: Glintbox started again finds its watcher here.
  uint32_t WatcherProcessId;
  // Written by the watcher for the Glintbox it starts.
  TIncidentKind Incident;
  uint32_t IncidentCode;
  TBoardViewer IncidentViewer;
  wchar_t IncidentModule[kBoardPathChars];
  uint32_t SkippedCount;
  TBoardViewer Skipped[8];
};

// The section, mapped. Made by the first Glintbox, handed on by inheritance.
class TWatchBoard {
 public:
  // A new, empty board; Valid() tells whether it could be made.
  TWatchBoard();
  // The board behind an inherited section handle; not Valid() when the handle is no board.
  explicit TWatchBoard(HANDLE Section);
  ~TWatchBoard();
  TWatchBoard(const TWatchBoard&) = delete;
  TWatchBoard& operator=(const TWatchBoard&) = delete;

  bool Valid() const noexcept { return FBoard != nullptr; }
  TBoard& operator*() const noexcept { return *FBoard; }
  TBoard* operator->() const noexcept { return FBoard; }
  HANDLE Section() const noexcept { return FSection.Get(); }

 private:
  TKernelHandle FSection;
  TBoard* FBoard = nullptr;
};

// Copies text into a board field, cut to fit.
template <size_t N>
void CopyToBoard(wchar_t (&field)[N], const std::wstring& text) noexcept {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = L'\0';
}

// A board field as a string; the field need not be terminated.
template <size_t N>
std::wstring FromBoard(const wchar_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::wstring(field, n);
}

}  // namespace glint
