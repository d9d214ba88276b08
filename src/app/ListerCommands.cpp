#include "app/ListerCommands.h"

#include <commdlg.h>

#include "platform/OSError.h"
#include "platform/ScopeExit.h"

namespace glint {

namespace {

bool ExportsSearch(const TMethods& m) {
  return m.ListSearchDialog || m.ListSearchTextW || m.ListSearchText;
}
bool ExportsSearchText(const TMethods& m) { return m.ListSearchTextW || m.ListSearchText; }
bool ExportsSendCommand(const TMethods& m) { return m.ListSendCommand != nullptr; }
bool ExportsPrint(const TMethods& m) { return m.ListPrintW || m.ListPrint; }

// Ten millimetres on every side, in the hundredths of a millimetre that Lister plugins take.
constexpr RECT kPrintMargins{1000, 1000, 1000, 1000};

// What a search that found nothing, or a print that failed, tells the user: the plugin
// usually says more itself.
void Unsuccessful() { MessageBeep(MB_ICONWARNING); }

using TPrintDlgW = BOOL(WINAPI*)(PRINTDLGW*);

// comdlg32 is loaded when a dialog is first used: start-up does without it.
TPrintDlgW PrintDlgEntry() {
  static const TPrintDlgW entry = [] {
    const HMODULE library = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) RaiseLastOSError();
    return reinterpret_cast<TPrintDlgW>(
        reinterpret_cast<void*>(GetProcAddress(library, "PrintDlgW")));
  }();
  if (!entry) RaiseLastOSError(ERROR_PROC_NOT_FOUND);
  return entry;
}

}  // namespace

std::optional<std::wstring> ChoosePrinter(HWND Owner) {
  PRINTDLGW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Owner;
  dialog.Flags =
      PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIESANDCOLLATE;
  const BOOL chosen = PrintDlgEntry()(&dialog);
  const TScopeExit release([&dialog] {
    if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
  });
  if (!chosen || !dialog.hDevNames) return std::nullopt;
  const auto* names = static_cast<const DEVNAMES*>(GlobalLock(dialog.hDevNames));
  if (!names) return std::nullopt;
  std::wstring printer = reinterpret_cast<const wchar_t*>(names) + names->wDeviceOffset;
  GlobalUnlock(dialog.hDevNames);
  return printer;
}

TListerCommands::TListerCommands(TComponent* AOwner, TActionManager* AActionList,
                                 std::function<TWlxPluginWrapper*()> ShowingPlugin,
                                 std::function<HWND()> Owner)
    : actListSearch(AOwner, AActionList),
      actListFindNext(AOwner, AActionList),
      actListFindPrevious(AOwner, AActionList),
      actListSelectAll(AOwner, AActionList),
      actListCopy(AOwner, AActionList),
      actListPrint(AOwner, AActionList),
      FShowingPlugin(std::move(ShowingPlugin)),
      FOwner(std::move(Owner)) {
  Setup(actListSearch, L"&Find...", scCtrl | 'F', &TListerCommands::Search, ExportsSearch);
  Setup(actListFindNext, L"Find &next", VK_F3, &TListerCommands::FindNext, ExportsSearch);
  Setup(actListFindPrevious, L"Find &previous", scShift | VK_F3, &TListerCommands::FindPrevious,
        ExportsSearch);
  Setup(actListSelectAll, L"Select &all", scCtrl | 'A', &TListerCommands::SelectAll,
        ExportsSendCommand);
  Setup(actListCopy, L"&Copy", scCtrl | 'C', &TListerCommands::Copy, ExportsSendCommand);
  Setup(actListPrint, L"&Print...", scCtrl | 'P', &TListerCommands::Print, ExportsPrint);
}

// Enabled only while a plugin that exports the entry shows the file: a disabled action
// leaves its key to the focused window (a preview handler's Ctrl+C, for one). A fault of
// the plugin is a viewer error, not a message box that would stop the following.
void TListerCommands::Setup(TAction& action, const wchar_t* caption, TShortCut shortCut,
                            void (TListerCommands::*execute)(TWlxPluginWrapper&),
                            bool (*exports)(const TMethods&)) {
  action.SetCaption(caption);
  action.SetShortCut(shortCut);
  // Keys for the plugin in the main window: Ctrl+C in a tool window is not the plugin's copy.
  action.SetLocalShortCut(true);
  action.OnUpdate = [this, &action, exports](TObject*) {
    TWlxPluginWrapper* plugin = FShowingPlugin();
    action.SetEnabled(plugin && exports(plugin->Methods()));
  };
  action.OnExecute = [this, execute](TObject*) {
    TWlxPluginWrapper* plugin = FShowingPlugin();
    if (!plugin) return;
    try {
      (this->*execute)(*plugin);
    } catch (const std::exception& e) {
      if (!OnError) throw;
      OnError(ExceptionDescription(e));
    }
  };
}

// The plugin's own dialog first; one that it lacks or declines gives way to our box.
void TListerCommands::Search(TWlxPluginWrapper& plugin) {
  if (plugin.SearchDialog(false)) {
    FSearchedWithBox = false;
    return;
  }
  if (ExportsSearchText(plugin.Methods())) SearchWithBox(plugin);
}

void TListerCommands::FindNext(TWlxPluginWrapper& plugin) { Find(plugin, false); }

void TListerCommands::FindPrevious(TWlxPluginWrapper& plugin) { Find(plugin, true); }

// Repeats the last search: ours through ListSearchText, the other way for Shift+F3; a
// plugin's own through its dialog's find-next, in the direction its dialog holds. With
// nothing searched yet, it asks for the text, as Ctrl+F does.
void TListerCommands::Find(TWlxPluginWrapper& plugin, bool backwards) {
  const bool canSearchText = ExportsSearchText(plugin.Methods());
  if (FSearchedWithBox && canSearchText) {
    const bool reversed = backwards != FLastSearch.Backwards;
    SearchText(plugin, reversed ? lcs_backwards : 0);
    return;
  }
  if (plugin.Methods().ListSearchDialog) {
    plugin.SearchDialog(true);
    return;
  }
  if (canSearchText) SearchWithBox(plugin);
}

void TListerCommands::SearchWithBox(TWlxPluginWrapper& plugin) {
  const std::optional<TSearchRequest> request = SearchBox(FOwner(), FLastSearch);
  if (!request) return;
  FLastSearch = *request;
  FSearchedWithBox = true;
  SearchText(plugin, lcs_findfirst | (FLastSearch.Backwards ? lcs_backwards : 0));
}

void TListerCommands::SearchText(TWlxPluginWrapper& plugin, int32_t extraFlags) {
  int32_t flags = extraFlags;
  if (FLastSearch.MatchCase) flags |= lcs_matchcase;
  if (FLastSearch.WholeWords) flags |= lcs_wholewords;
  if (!plugin.SearchText(FLastSearch.Text, flags)) Unsuccessful();
}

void TListerCommands::SelectAll(TWlxPluginWrapper& plugin) { plugin.SendCommand(lc_selectall, 0); }

void TListerCommands::Copy(TWlxPluginWrapper& plugin) { plugin.SendCommand(lc_copy, 0); }

void TListerCommands::Print(TWlxPluginWrapper& plugin) {
  const std::optional<std::wstring> printer = PrinterDialog(FOwner());
  if (!printer) return;
  RECT margins = kPrintMargins;
  if (!plugin.Print(*printer, 0, margins)) Unsuccessful();
}

}  // namespace glint
