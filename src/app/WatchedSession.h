#pragma once
// Glintbox's side of the watcher: it starts the watcher once the main window is up, tells it
// which viewer call is running and where the windows are, and, in a Glintbox that the
// watcher started again, puts back the windows, the plugin and the viewers left out, and
// says in the error panel what happened.
#include <memory>
#include <string>

#include "watch/WatchBoard.h"
#include "platform/ForeignCall.h"

namespace glint {

class TWatchedSession final : public IForeignCallListener {
 public:
  // Resumes the board that the command line hands over from the watcher, when it does;
  // any other command line is ignored, and a board of our own is made.
  TWatchedSession();
  ~TWatchedSession();
  TWatchedSession(const TWatchedSession&) = delete;
  TWatchedSession& operator=(const TWatchedSession&) = delete;

  bool Resumed() const noexcept { return FResumed; }
  // After the forms are made, before the main window shows: its place and state, the
  // plugin, and the handlers set aside.
  void RestoreBeforeShow();
  // From the polling loop: proof of life, and now and then where the windows are. The first
  // beat starts the watcher, or finishes a restart.
  void Beat() noexcept;
  // The user or ZTreeWin ended the program: the watcher lets it go.
  void Ended() noexcept;

  void CallChanged(const TForeignCall* Current) noexcept override;

 private:
  void FirstBeat();
  void StartWatcher();
  void RestoreAfterShow();
  void Snapshot() noexcept;
  bool PluginSkipped(const std::wstring& Library) const;

  std::unique_ptr<TWatchBoard> FBoard;
  bool FResumed = false;
  bool FBeaten = false;
  unsigned FBeats = 0;
  // What putting the plugin back raised, for the error panel.
  std::wstring FRestoreError;
};

// The session the program runs, or null (tests that make the forms in their own process).
extern TWatchedSession* WatchedSession;

// The polling loop's heartbeat; nothing without a session.
inline void WatchHeartbeat() noexcept {
  if (WatchedSession) WatchedSession->Beat();
}

}  // namespace glint
