#include "watch/LastChance.h"

#include "platform/FaultOrigin.h"

namespace glint {
namespace {

// The filter runs with nothing else to go by: plain statics, set on the user-interface
// thread while the process runs.
TBoard* gBoard = nullptr;
HANDLE gWatcher = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER gPrevious = nullptr;

// Deeper than the system's own frames of a raise and a few frames of a runtime's between the
// fault and the code that caused it.
constexpr size_t kFrames = 32;

bool WatcherRuns() noexcept {
  return gBoard && gWatcher && WaitForSingleObject(gWatcher, 0) == WAIT_TIMEOUT;
}

}  // namespace

TLastChance::TLastChance(TBoard& Board) noexcept {
  gBoard = &Board;
  gPrevious = SetUnhandledExceptionFilter(LastChanceFilter);
}

TLastChance::~TLastChance() {
  SetUnhandledExceptionFilter(gPrevious);
  gPrevious = nullptr;
  gBoard = nullptr;
  if (gWatcher) CloseHandle(gWatcher);
  gWatcher = nullptr;
}

void TLastChance::SetWatcher(TKernelHandle Process) noexcept {
  if (gWatcher) CloseHandle(gWatcher);
  gWatcher = Process.Release();
}

void RecordFault(TBoard& Board, const EXCEPTION_POINTERS& Pointers) noexcept {
  const EXCEPTION_RECORD& record = *Pointers.ExceptionRecord;
  Board.FaultThreadId = GetCurrentThreadId();
  Board.FaultCode = record.ExceptionCode;
  void* const raiser = RaiserAddress(record, *Pointers.ContextRecord);
  Board.FaultAddress = reinterpret_cast<uintptr_t>(raiser);
  Board.FaultModule[0] = L'\0';
  if (const HMODULE module = ModuleOfAddress(raiser))
    GetModuleFileNameW(module, Board.FaultModule, kBoardPathChars);
  void* frames[kFrames];
  const size_t count = StackAddresses(*Pointers.ContextRecord, frames, kFrames);
  uint32_t modules = 0;
  for (size_t i = 0; i < count && modules < kBoardFaultModules; ++i) {
    const HMODULE module = ModuleOfAddress(frames[i]);
    if (!module || InSystemModule(frames[i])) continue;
    const auto base = reinterpret_cast<uintptr_t>(module);
    bool seen = false;
    for (uint32_t m = 0; m < modules; ++m) seen = seen || Board.FaultModules[m] == base;
    if (!seen) Board.FaultModules[modules++] = base;
  }
  Board.FaultModuleCount = modules;
  InterlockedExchange(&Board.Faulted, 1);
}

// The process ends at once rather than after the system's crash report: the watcher is
// waiting for it.
LONG WINAPI LastChanceFilter(EXCEPTION_POINTERS* Pointers) {
  if (!WatcherRuns()) return gPrevious ? gPrevious(Pointers) : EXCEPTION_CONTINUE_SEARCH;
  RecordFault(*gBoard, *Pointers);
  TerminateProcess(GetCurrentProcess(), Pointers->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace glint
