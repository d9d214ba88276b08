#pragma once
// Glintbox's side of the watcher: the board it shares with its watcher, kept up to date (the
// heartbeat, the viewer call running, the steps running on other threads, the viewers
// loaded, where the windows are); the watcher itself, started beside the user-interface
// thread as the program starts, and running before the first call into a viewer; the
// last-chance handler that tells it of a crash; and, in a Glintbox that the watcher started again,
// the session put back.
#include <cstdint>
#include <memory>

#include "watch/ForeignCall.h"
#include "watch/LastChance.h"
#include "watch/SessionRestore.h"
#include "watch/WatchBoard.h"
#include "watch/WatchedWindow.h"

namespace glint {

class TWatchedProcess final : public IForeignCallListener {
 public:
  // Resumes the board that the command line hands over from the watcher, when it does; any
  // other command line is ignored, and a board of our own is made.
  TWatchedProcess();
  ~TWatchedProcess();
  TWatchedProcess(const TWatchedProcess&) = delete;
  TWatchedProcess& operator=(const TWatchedProcess&) = delete;

  // The main window, once it is made and before it shows; it must outlive this. In a
  // Glintbox started again, what was open comes back now, and the rest after the first beat.
  void Attach(IWatchedWindow& Window);
  // From the polling loop: proof of life, and now and then where the windows are.
  void Beat() noexcept;
  // The user or ZTreeWin ended the program: the watcher lets it go.
  void Ended() noexcept;

  void CallChanged(const TForeignCall* Current) noexcept override;
  void ViewersChanged() noexcept override;

 private:
  struct TWatcherStart;
  // Longer than the start of a process ever takes, but no hang of its own.
  static constexpr unsigned long kWatcherStartMs = 5000;
  // The watcher starts this long after the program at the latest.
  static constexpr unsigned long kWatcherLaunchMs = 1000;

  void StartWatcher() noexcept;
  // Lets the watcher start now, and takes its process once it has started, waiting up to
  // WaitMs for it.
  void TakeWatcher(unsigned long WaitMs) noexcept;
  void Snapshot() noexcept;
  void SnapshotWhenDue() noexcept;

  std::unique_ptr<TWatchBoard> FBoard;
  std::unique_ptr<TLastChance> FLastChance;
  std::unique_ptr<TSessionRestore> FRestore;
  IWatchedWindow* FWindow = nullptr;
  // Started again by the watcher, with its board.
  bool FResumed = false;
  // The watcher being started; null once it is taken, or when none is being started.
  std::shared_ptr<TWatcherStart> FStart;
  bool FBeaten = false;
  uint64_t FLastSnapshot = 0;  // GetTickCount64 at the last snapshot
};

// The watched process the program runs, or null (tests that make the forms in their own
// process).
extern TWatchedProcess* WatchedProcess;

// The polling loop's heartbeat; nothing without a watched process.
inline void WatchHeartbeat() noexcept {
  if (WatchedProcess) WatchedProcess->Beat();
}

}  // namespace glint
