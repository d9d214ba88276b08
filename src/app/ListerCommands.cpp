#include "app/ListerCommands.h"

#include <commdlg.h>

#include "platform/OSError.h"
#include "platform/ScopeExit.h"

namespace glint {

namespace {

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

// A key's request, as a Lister plugin takes it; the text view answers the same requests.
class TListerCommands::TTarget {
 public:
  virtual ~TTarget() = default;
  virtual bool HasSearchDialog() const { return false; }
  virtual bool HasSearchText() const = 0;
  virtual bool HasSendCommand() const = 0;
  virtual bool HasPrint() const { return false; }
  virtual bool IsTextView() const { return false; }
  virtual bool SearchDialog(bool /*FindNext*/) { return false; }
  virtual bool SearchText(const std::wstring& Text, int32_t Flags) = 0;
  virtual void SendCommand(int32_t Command) = 0;
  virtual bool Print(const std::wstring& /*Printer*/, RECT& /*Margins*/) { return false; }
};

namespace {

using TTarget = TListerCommands::TTarget;

class TPluginTarget final : public TTarget {
 public:
  explicit TPluginTarget(TWlxPluginWrapper& plugin) : FPlugin(plugin) {}
  bool HasSearchDialog() const override { return FPlugin.Methods().ListSearchDialog != nullptr; }
  bool HasSearchText() const override {
    return FPlugin.Methods().ListSearchTextW || FPlugin.Methods().ListSearchText;
  }
  bool HasSendCommand() const override { return FPlugin.Methods().ListSendCommand != nullptr; }
  bool HasPrint() const override { return FPlugin.Methods().ListPrintW || FPlugin.Methods().ListPrint; }
  bool SearchDialog(bool findNext) override { return FPlugin.SearchDialog(findNext); }
  bool SearchText(const std::wstring& text, int32_t flags) override {
    return FPlugin.SearchText(text, flags);
  }
  void SendCommand(int32_t command) override { FPlugin.SendCommand(command, 0); }
  bool Print(const std::wstring& printer, RECT& margins) override {
    return FPlugin.Print(printer, 0, margins);
  }

 private:
  TWlxPluginWrapper& FPlugin;
};

class TTextViewTarget final : public TTarget {
 public:
  explicit TTextViewTarget(TTextViewer& view) : FView(view) {}
  bool HasSearchText() const override { return FView.HasText(); }
  bool HasSendCommand() const override { return FView.HasText(); }
  bool IsTextView() const override { return true; }
  bool SearchText(const std::wstring& text, int32_t flags) override {
    return FView.SearchText(text, flags & lcs_matchcase, flags & lcs_wholewords,
                            flags & lcs_backwards, flags & lcs_findfirst);
  }
  void SendCommand(int32_t command) override {
    if (command == lc_copy) FView.Copy();
    if (command == lc_selectall) FView.SelectAll();
  }
  TTextViewer& View() { return FView; }

 private:
  TTextViewer& FView;
};

bool CanSearch(const TTarget& t) { return t.HasSearchDialog() || t.HasSearchText(); }
bool CanSendCommand(const TTarget& t) { return t.HasSendCommand(); }
bool CanPrint(const TTarget& t) { return t.HasPrint(); }
bool CanToggleHex(const TTarget& t) { return t.IsTextView(); }
bool CanWrap(const TTarget& t) { return t.IsTextView() && t.HasSearchText(); }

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
      actViewHex(AOwner, AActionList),
      actWordWrap(AOwner, AActionList),
      FShowingPlugin(std::move(ShowingPlugin)),
      FOwner(std::move(Owner)) {
  Setup(actListSearch, L"&Find...", scCtrl | 'F', &TListerCommands::Search, CanSearch);
  Setup(actListFindNext, L"Find &next", VK_F3, &TListerCommands::FindNext, CanSearch);
  Setup(actListFindPrevious, L"Find &previous", scShift | VK_F3, &TListerCommands::FindPrevious,
        CanSearch);
  Setup(actListSelectAll, L"Select &all", scCtrl | 'A', &TListerCommands::SelectAll,
        CanSendCommand);
  Setup(actListCopy, L"&Copy", scCtrl | 'C', &TListerCommands::Copy, CanSendCommand);
  Setup(actListPrint, L"&Print...", scCtrl | 'P', &TListerCommands::Print, CanPrint);
  Setup(actViewHex, L"&Hex", 'H', &TListerCommands::ToggleHex, CanToggleHex);
  actViewHex.SetHint(L"Hex|Shows the file as hex, or as text again (H)");
  Setup(actWordWrap, L"&Word wrap", 'W', &TListerCommands::ToggleWrap, CanWrap);
}

std::unique_ptr<TTarget> TListerCommands::ShowingTarget() {
  if (TWlxPluginWrapper* plugin = FShowingPlugin()) return std::make_unique<TPluginTarget>(*plugin);
  if (TTextViewer* view = ShowingTextView()) return std::make_unique<TTextViewTarget>(*view);
  return nullptr;
}

void TListerCommands::Update() {
  for (TAction* action : {&actListSearch, &actListFindNext, &actListFindPrevious,
                          &actListSelectAll, &actListCopy, &actListPrint, &actViewHex,
                          &actWordWrap})
    action->Update();
  const TTextViewer* view = ShowingTextView();
  actViewHex.SetChecked(view && view->Mode() == TTextViewMode::tvHex);
  actWordWrap.SetChecked(view && view->WordWrap());
}

// Enabled only while a plugin that exports the entry shows the file: a disabled action
// leaves its key to the focused window (a preview handler's Ctrl+C, for one). A fault of
// the plugin is a viewer error, not a message box that would stop the following.
void TListerCommands::Setup(TAction& action, const wchar_t* caption, TShortCut shortCut,
                            void (TListerCommands::*execute)(TTarget&), TCapability can) {
  action.SetCaption(caption);
  action.SetShortCut(shortCut);
  // Keys for the viewer in the main window: Ctrl+C in a tool window is not the viewer's copy.
  action.SetLocalShortCut(true);
  action.OnUpdate = [this, &action, can](TObject*) {
    const std::unique_ptr<TTarget> target = ShowingTarget();
    action.SetEnabled(target && can(*target));
  };
  action.OnExecute = [this, execute](TObject*) {
    const std::unique_ptr<TTarget> target = ShowingTarget();
    if (!target) return;
    try {
      (this->*execute)(*target);
    } catch (const std::exception& e) {
      if (!OnError) throw;
      OnError(ExceptionDescription(e));
    }
  };
}

// The plugin's own dialog first; one that it lacks or declines gives way to our box.
void TListerCommands::Search(TTarget& target) {
  if (target.SearchDialog(false)) {
    FSearchedWithBox = false;
    return;
  }
  if (target.HasSearchText()) SearchWithBox(target);
}

void TListerCommands::FindNext(TTarget& target) { Find(target, false); }

void TListerCommands::FindPrevious(TTarget& target) { Find(target, true); }

// Repeats the last search: ours through ListSearchText, the other way for Shift+F3; a
// plugin's own through its dialog's find-next, in the direction its dialog holds. With
// nothing searched yet, it asks for the text, as Ctrl+F does.
void TListerCommands::Find(TTarget& target, bool backwards) {
  const bool canSearchText = target.HasSearchText();
  if (FSearchedWithBox && canSearchText) {
    const bool reversed = backwards != FLastSearch.Backwards;
    SearchText(target, reversed ? lcs_backwards : 0);
    return;
  }
  if (target.HasSearchDialog()) {
    target.SearchDialog(true);
    return;
  }
  if (canSearchText) SearchWithBox(target);
}

void TListerCommands::SearchWithBox(TTarget& target) {
  const std::optional<TSearchRequest> request = SearchBox(FOwner(), FLastSearch);
  if (!request) return;
  FLastSearch = *request;
  FSearchedWithBox = true;
  SearchText(target, lcs_findfirst | (FLastSearch.Backwards ? lcs_backwards : 0));
}

void TListerCommands::SearchText(TTarget& target, int32_t extraFlags) {
  int32_t flags = extraFlags;
  if (FLastSearch.MatchCase) flags |= lcs_matchcase;
  if (FLastSearch.WholeWords) flags |= lcs_wholewords;
  if (!target.SearchText(FLastSearch.Text, flags)) Unsuccessful();
}

void TListerCommands::SelectAll(TTarget& target) { target.SendCommand(lc_selectall); }

void TListerCommands::Copy(TTarget& target) { target.SendCommand(lc_copy); }

void TListerCommands::Print(TTarget& target) {
  const std::optional<std::wstring> printer = PrinterDialog(FOwner());
  if (!printer) return;
  RECT margins = kPrintMargins;
  if (!target.Print(*printer, margins)) Unsuccessful();
}

// The next file chooses by its content again.
void TListerCommands::ToggleHex(TTarget& target) {
  auto& view = static_cast<TTextViewTarget&>(target).View();
  if (ReadAgain) ReadAgain(view.Mode() == TTextViewMode::tvHex ? TReadMode::rmText : TReadMode::rmHex);
}

void TListerCommands::ToggleWrap(TTarget& target) {
  TTextViewer& view = static_cast<TTextViewTarget&>(target).View();
  view.SetWordWrap(!view.WordWrap());
  actWordWrap.SetChecked(view.WordWrap());
}

}  // namespace glint
