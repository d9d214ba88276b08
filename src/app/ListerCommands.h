#pragma once
// The Lister plugin's own commands on the keys a Lister user knows: Ctrl+F search, F3 and
// Shift+F3 find next and previous, Ctrl+A select all, Ctrl+C copy, Ctrl+P print. Each key
// does something only while a plugin shows the file and exports what the key needs; else
// the key goes on to the window that has the focus, as if we had no such shortcut.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "app/SearchBox.h"
#include "lister/WlxPluginWrapper.h"
#include "platform/Exceptions.h"
#include "platform/gui/Action.h"

namespace glint {

// What a Lister plugin's entry points take: ListSendCommand's commands and ListSearchText's
// flags.
inline constexpr int32_t lc_copy = 1;
inline constexpr int32_t lc_selectall = 3;
inline constexpr int32_t lcs_findfirst = 1;
inline constexpr int32_t lcs_matchcase = 2;
inline constexpr int32_t lcs_wholewords = 4;
inline constexpr int32_t lcs_backwards = 8;

// The printer the user chose in the system's print dialog; nothing when cancelled or when
// no printer is installed (the dialog tells the user so).
std::optional<std::wstring> ChoosePrinter(HWND Owner);

class TListerCommands {
 public:
  // The actions join the action list. ShowingPlugin gives the plugin that shows the current
  // file, or nothing; Owner the window that the boxes and dialogs belong to.
  TListerCommands(TComponent* AOwner, TActionManager* AActionList,
                  std::function<TWlxPluginWrapper*()> ShowingPlugin, std::function<HWND()> Owner);

  TAction actListSearch;
  TAction actListFindNext;
  TAction actListFindPrevious;
  TAction actListSelectAll;
  TAction actListCopy;
  TAction actListPrint;

  // A fault of the plugin in one of its commands, as its standard description: shown where
  // the viewer's errors are.
  std::function<void(const std::wstring& Description)> OnError;
  // The print dialog; tests replace it, since a test machine may have no printer.
  std::function<std::optional<std::wstring>(HWND Owner)> PrinterDialog = ChoosePrinter;
  // The search box of ours; tests may replace it.
  std::function<std::optional<TSearchRequest>(HWND Owner, const TSearchRequest& Last)> SearchBox =
      ShowSearchBox;

  // The text of the last search made through our box.
  const TSearchRequest& LastSearch() const { return FLastSearch; }

 private:
  void Setup(TAction& action, const wchar_t* caption, TShortCut shortCut,
             void (TListerCommands::*execute)(TWlxPluginWrapper&),
             bool (*exports)(const TMethods&));
  void Search(TWlxPluginWrapper& plugin);
  void FindNext(TWlxPluginWrapper& plugin);
  void FindPrevious(TWlxPluginWrapper& plugin);
  void Find(TWlxPluginWrapper& plugin, bool backwards);
  void SearchWithBox(TWlxPluginWrapper& plugin);
  void SearchText(TWlxPluginWrapper& plugin, int32_t extraFlags);
  void SelectAll(TWlxPluginWrapper& plugin);
  void Copy(TWlxPluginWrapper& plugin);
  void Print(TWlxPluginWrapper& plugin);

  std::function<TWlxPluginWrapper*()> FShowingPlugin;
  std::function<HWND()> FOwner;
  TSearchRequest FLastSearch;
  // The last search went through our box: F3 repeats it with ListSearchText.
  bool FSearchedWithBox = false;
};

}  // namespace glint
