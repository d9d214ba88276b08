#pragma once
// The main window as the watcher's side of Glintbox sees it: what it records for a restart,
// and how a Glintbox started again puts the window, the tool windows and the plugin back.
#include "watch/WatchedWindow.h"

namespace glint {

class TWatchedMainWindow final : public IWatchedWindow {
 public:
  HWND Handle() const noexcept override;
  void Record(TBoardSession& Session) const noexcept override;
  void Place(const RECT& NormalBounds, int32_t WindowState, int32_t Tag) override;
  void LoadPlugin(const std::wstring& Library) override;
  void SkipPreviewHandler(const std::wstring& Extension, const std::wstring& ClassId) override;
  void EnterFullScreen() override;
  void ShowToolWindows(bool Sentinel, bool ImageInfo) override;
  void ShowNote(const std::wstring& Text) override;
};

}  // namespace glint
