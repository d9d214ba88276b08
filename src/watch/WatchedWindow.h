#pragma once
// The main window as Glintbox's side of the watcher sees it: where it is and what is open,
// recorded for a restart, and the same put back in the Glintbox that the watcher starts
// again. The program implements it over its main window.
#include <windows.h>

#include <cstdint>
#include <string>

#include "watch/WatchBoard.h"

namespace glint {

class IWatchedWindow {
 public:
  virtual HWND Handle() const noexcept = 0;
  // Where it is and what is open. Asked at every viewer call, so it allocates nothing.
  virtual void Record(TBoardSession& Session) const noexcept = 0;

  // Before the window first shows: its place, its state (an ordinal of the form's window
  // states) and what its Tag held.
  virtual void Place(const RECT& NormalBounds, int32_t WindowState, int32_t Tag) = 0;
  // Raises when the library cannot be loaded.
  virtual void LoadPlugin(const std::wstring& Library) = 0;
  // The handler ClassId is not used for files with Extension (".pdf") again.
  virtual void SkipPreviewHandler(const std::wstring& Extension, const std::wstring& ClassId) = 0;

  // Once the window shows.
  virtual void EnterFullScreen() = 0;
  virtual void ShowToolWindows(bool Sentinel, bool ImageInfo) = 0;
  // In the error panel, as a viewer's error shows.
  virtual void ShowNote(const std::wstring& Text) = 0;

 protected:
  ~IWatchedWindow() = default;
};

}  // namespace glint
