/*
 * Puts back what the board holds in two passes around the window's first show. The first hands
 * skipped viewers to the window or to the process-wide set-aside list, then places the window and
 * loads the plugin. The second restores full screen and the tool windows and ends with the note,
 * to which it appends a plugin error kept by the first, so the order matters.
 */
#include "watch/SessionRestore.h"

#include <iterator>

#include "platform/Exceptions.h"
#include "platform/FileName.h"
#include "watch/Incident.h"
#include "watch/SetAside.h"

namespace glint {

bool TSessionRestore::PluginSkipped(const std::wstring& Library) const {
  // The array's size bounds the loop as well as the count: a SkippedCount of 12 would still read
  // only the 8 entries.
  for (uint32_t i = 0; i < FBoard.SkippedCount && i < std::size(FBoard.Skipped); ++i)
    if (FBoard.Skipped[i].Kind == TForeignKind::fkListerPlugin &&
        SameFileName(FromBoard(FBoard.Skipped[i].Viewer), Library))
      return true;
  return false;
}

void TSessionRestore::BeforeShow() {
  for (uint32_t i = 0; i < FBoard.SkippedCount && i < std::size(FBoard.Skipped); ++i)
    if (FBoard.Skipped[i].Kind == TForeignKind::fkPreviewHandler)
      FWindow.SkipPreviewHandler(FromBoard(FBoard.Skipped[i].File),
                                 FromBoard(FBoard.Skipped[i].Viewer));
    else if (FBoard.Skipped[i].Kind == TForeignKind::fkTextView)
      FWindow.SkipTextColours(FromBoard(FBoard.Skipped[i].File));
    else if (FBoard.Skipped[i].Kind == TForeignKind::fkCodec ||
             FBoard.Skipped[i].Kind == TForeignKind::fkCard ||
             FBoard.Skipped[i].Kind == TForeignKind::fkArchive)
      SetStepAside(FBoard.Skipped[i].Kind, FromBoard(FBoard.Skipped[i].Viewer),
                   FromBoard(FBoard.Skipped[i].File));
  const TBoardSession& session = FBoard.Session;
  // The skips above hold even without a valid session; the place and the plugin need one.
  if (!session.Valid) return;
  // Full screen comes back from the state it saved, once the window shows.
  FWindow.Place(session.NormalBounds, session.FullScreen ? session.Tag : session.WindowState,
                session.Tag);
  const std::wstring plugin = FromBoard(session.Plugin);
  if (plugin.empty() || PluginSkipped(plugin)) return;
  try {
    FWindow.LoadPlugin(plugin);
  } catch (const Exception& e) {
    // Begins with a space because it follows the full stop of the incident text.
    FPluginError =
        L" The plugin \"" + ExtractFileName(plugin) + L"\" did not load again: " + e.Message();
  }
}

void TSessionRestore::AfterShow() {
  const TBoardSession& session = FBoard.Session;
  if (session.Valid) {
    if (session.FullScreen) FWindow.EnterFullScreen();
    FWindow.ShowToolWindows(session.SentinelOpen != 0, session.ImageInfoOpen != 0);
  }
  if (FBoard.Incident != TIncidentKind::ikNone)
    FWindow.ShowNote(DescribeRestart(FBoard) + FPluginError);
}

}  // namespace glint
