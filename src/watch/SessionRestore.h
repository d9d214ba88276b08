#pragma once
// A Glintbox that its watcher started again comes back as it was: the main window's place and
// state, full screen, the tool windows and the plugin, without the viewers that took it down,
// and says in its error panel what happened.
#include <string>

#include "watch/WatchBoard.h"
#include "watch/WatchedWindow.h"

namespace glint {

class TSessionRestore {
 public:
  // Board is what the watcher handed over; both must outlive this.
  TSessionRestore(const TBoard& Board, IWatchedWindow& Window) : FBoard(Board), FWindow(Window) {}

  // Before the main window first shows: the handlers, codecs and shell lookups set aside,
  // the place and state, the plugin unless it is set aside.
  void BeforeShow();
  // Once the window shows and the first file is shown (which hides the error panel).
  void AfterShow();

 private:
  bool PluginSkipped(const std::wstring& Library) const;

  const TBoard& FBoard;
  IWatchedWindow& FWindow;
  // What putting the plugin back raised, for the note.
  std::wstring FPluginError;
};

}  // namespace glint
