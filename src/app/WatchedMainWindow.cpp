/*
 * Carries out the watcher's requests on frmMain: it copies the window's placement, state, tool
 * windows and plugin into a session record, and applies such values to the window again. Handle
 * and Record cope with a main form that does not exist; the methods that change the window need it
 * to be there. Full screen and the tool windows are switched through the form's own actions.
 */
#include "app/WatchedMainWindow.h"

#include "app/F_Main.h"
#include "preview/uHostPreview.h"
#include "views/Highlight.h"

namespace glint {

// Made before it shows: the watcher knows the window from its first viewer call on.
HWND TWatchedMainWindow::Handle() const noexcept {
  if (!frmMain) return nullptr;
  try {
    frmMain->HandleNeeded();
  } catch (...) {
    return nullptr;
  }
  return frmMain->Handle();
}

// The forms are freed while viewers still mark their calls: nothing is recorded then.
void TWatchedMainWindow::Record(TBoardSession& Session) const noexcept {
  const HWND window = frmMain ? frmMain->Handle() : nullptr;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  // On this return the session keeps what it held before, Valid included.
  if (!window || !GetWindowPlacement(window, &placement)) return;
  // This is the restored rectangle, even while the window is maximised or minimised.
  Session.NormalBounds = placement.rcNormalPosition;
  Session.WindowState = static_cast<int32_t>(frmMain->WindowState());
  Session.Tag = static_cast<int32_t>(frmMain->Tag());
  Session.FullScreen = frmMain->BorderStyle() == TBorderStyle::bsNone;
  Session.SentinelOpen = frmMain->actViewSentinel.Checked();
  Session.ImageInfoOpen = frmMain->actViewImageInfo.Checked();
  if (const TWlxPluginWrapper* plugin = frmMain->WlxPlugin())
    CopyToBoard(Session.Plugin, plugin->Filename());
  else
    Session.Plugin[0] = L'\0';
  Session.Valid = 1;
}

void TWatchedMainWindow::Place(const RECT& NormalBounds, int32_t WindowState, int32_t Tag) {
  // The current placement is read first so that the fields not set below, the minimised and
  // maximised positions, go back unchanged.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (GetWindowPlacement(Handle(), &placement)) {
    placement.rcNormalPosition = NormalBounds;
    // Keeps SetWindowPlacement from showing the window.
    placement.showCmd = SW_HIDE;
    placement.flags = 0;
    SetWindowPlacement(Handle(), &placement);
  }
  frmMain->SetTag(Tag);
  frmMain->SetWindowState(WindowStateFromOrdinal(WindowState));
}

void TWatchedMainWindow::LoadPlugin(const std::wstring& Library) { frmMain->LoadPlugin(Library); }

void TWatchedMainWindow::SkipPreviewHandler(const std::wstring& Extension,
                                            const std::wstring& ClassId) {
  // The qualifier picks the free function; a plain call would find this method and recurse without
  // end.
  glint::SkipPreviewHandler(Extension, ClassId);
}

void TWatchedMainWindow::SkipTextColours(const std::wstring& Extension) { SkipColoursFor(Extension); }

void TWatchedMainWindow::EnterFullScreen() {
  if (frmMain->BorderStyle() != TBorderStyle::bsNone) frmMain->actViewFullScreen.Execute();
}

void TWatchedMainWindow::ShowToolWindows(bool Sentinel, bool ImageInfo) {
  // An action runs only for a window that is wanted and not yet checked; passing false leaves an
  // open window open.
  if (Sentinel && !frmMain->actViewSentinel.Checked()) frmMain->actViewSentinel.Execute();
  if (ImageInfo && !frmMain->actViewImageInfo.Checked()) frmMain->actViewImageInfo.Execute();
}

void TWatchedMainWindow::ShowNote(const std::wstring& Text) { frmMain->ShowInErrorPanel(Text); }

}  // namespace glint
