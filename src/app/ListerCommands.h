#pragma once
// The viewer's commands on the keys a Lister user knows: Ctrl+F search, F3 and Shift+F3 find
// next and previous, Ctrl+A select all, Ctrl+C copy, Ctrl+P print; and for our own text view
// H (hex or text) and W (word wrap). Each key does something only while a Lister plugin or
// our text view shows the file and has what the key needs; else the key goes on to the window
// that has the focus, as if we had no such shortcut. The text view answers as a plugin would.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SearchBox.h"
#include "lister/WlxPluginWrapper.h"
#include "platform/Exceptions.h"
#include "platform/gui/Action.h"
#include "views/TextViewer.h"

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
  // The text view's: the file as hex or as text; word wrap.
  TAction actViewHex;
  TAction actWordWrap;

  // The text view while it shows the file, or nothing.
  std::function<TTextViewer*()> ShowingTextView = [] { return nullptr; };
  // Has the file shown read again, as hex or as text.
  std::function<void(TReadMode Mode)> ReadAgain;
  // Brings every action's state up to date: the polling loop has no idle-time update, and the
  // hex button shows what the view shows.
  void Update();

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

  // What a key asks of the viewer that shows the file.
  class TTarget;

 private:
  using TCapability = bool (*)(const TTarget&);
  void Setup(TAction& action, const wchar_t* caption, TShortCut shortCut,
             void (TListerCommands::*execute)(TTarget&), TCapability can);
  // The plugin or text view that shows the file, as a target; nothing while neither does.
  std::unique_ptr<TTarget> ShowingTarget();
  void Search(TTarget& target);
  void FindNext(TTarget& target);
  void FindPrevious(TTarget& target);
  void Find(TTarget& target, bool backwards);
  void SearchWithBox(TTarget& target);
  void SearchText(TTarget& target, int32_t extraFlags);
  void SelectAll(TTarget& target);
  void Copy(TTarget& target);
  void Print(TTarget& target);
  void ToggleHex(TTarget& target);
  void ToggleWrap(TTarget& target);

  std::function<TWlxPluginWrapper*()> FShowingPlugin;
  std::function<HWND()> FOwner;
  TSearchRequest FLastSearch;
  // The last search went through our box: F3 repeats it with ListSearchText.
  bool FSearchedWithBox = false;
};

}  // namespace glint
