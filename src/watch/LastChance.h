#pragma once
// The last chance for a fault that nothing caught (a viewer's own thread that faults, a heap
// found corrupt, an overflow where no guard stood). While a watcher runs, what happened and
// in whose code goes on the board and the process ends at once, so that the watcher brings
// Glintbox back without that viewer; with no watcher, the fault goes on to the system's own
// report, as it would without us.
#include <windows.h>

#include "platform/Handles.h"
#include "watch/WatchBoard.h"

namespace glint {

class TLastChance {
 public:
  // Installed as the process's unhandled-exception filter until destroyed.
  explicit TLastChance(TBoard& Board) noexcept;
  ~TLastChance();
  TLastChance(const TLastChance&) = delete;
  TLastChance& operator=(const TLastChance&) = delete;

  // The watcher's process, now that one runs.
  void SetWatcher(TKernelHandle Process) noexcept;
};

// What the filter does while a watcher runs, before the process ends: the code, the
// faulting thread, the raiser's address and module, and the modules on the faulting thread's stack,
// on the board. Runs on the faulting thread; allocates nothing.
void RecordFault(TBoard& Board, const EXCEPTION_POINTERS& Pointers) noexcept;

// The filter itself.
LONG WINAPI LastChanceFilter(EXCEPTION_POINTERS* Pointers);

}  // namespace glint
