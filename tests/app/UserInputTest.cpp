// What the user touches, in the main window beside a host stand-in: the Lister plugin's
// commands on their keys (the recorder fixtures log the calls), a new window per file for
// a plugin without ListLoadNext, the keyboard focus following the user to the viewer, the
// tool windows going and coming with the main window, and the error panel's whole text.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "common/Clipboard.h"
#include "lister/WlxTestSupport.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "preview/FixtureRegistration.h"

namespace glint::testing {
namespace {

using wlxtest::Hex;
using wlxtest::Wide;
using Lines = std::vector<std::string>;

// Whether a lies above b in the z-order of top-level windows.
bool IsAbove(HWND a, HWND b) {
  for (HWND w = GetWindow(b, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
    if (w == a) return true;
  return false;
}

// A dialog of this process with the caption, as a user finds it on screen.
HWND WaitForDialog(const wchar_t* caption) {
  for (int i = 0; i < 500; ++i) {
    const HWND dialog = FindWindowW(L"#32770", caption);
    DWORD pid = 0;
    if (dialog) GetWindowThreadProcessId(dialog, &pid);
    if (dialog && pid == GetCurrentProcessId() && IsWindowVisible(dialog)) return dialog;
    Sleep(10);
  }
  return nullptr;
}

class UserInput : public TMainFormFixture {
 protected:
  void SetUp() override {
    TMainFormFixture::SetUp();
    StartHost();
  }

  void Highlight(const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
    PumpFor(30);
  }

  void LoadPlugin(const std::wstring& name) {
    frmMain->actFileLoadPlugin.Dialog().FileName = wlxtest::FixturePath(name);
    frmMain->actFileLoadPlugin.OnAccept(&frmMain->actFileLoadPlugin);
  }

  // A key pressed where the focus is, as the polling loop's message processing gets it.
  static void Press(HWND target, TShortCut key) {
    PostShortCut(target, key);
    Application->ProcessMessages();
    ReleaseModifiers();
    Application->ProcessMessages();
  }

  HWND Panel() const { return frmMain->pnlPluginParent.Handle(); }
  HWND PluginView(const wchar_t* className = L"GlintRecorderView") const {
    return FindWindowExW(Panel(), nullptr, className, nullptr);
  }
  bool ErrorShown() const { return IsWindowVisible(frmMain->pnlError.Handle()) != FALSE; }

  // Ctrl+F with the search box answered by a user on another thread; nothing typed cancels.
  void SearchThroughTheBox(HWND target, const std::wstring& text, bool matchCase) {
    std::atomic<bool> boxSeen{false};
    std::thread user([&] {
      const HWND box = WaitForDialog(SSearchBoxCaption);
      if (!box) return;
      boxSeen = true;
      if (text.empty()) {
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      SetDlgItemTextW(box, idSearchText, text.c_str());
      CheckDlgButton(box, idSearchMatchCase, matchCase ? BST_CHECKED : BST_UNCHECKED);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    Press(target, scCtrl | 'F');
    user.join();
    EXPECT_TRUE(boxSeen) << "no search box";
  }
};

TEST_F(UserInput, ThePluginsCommandsAreOnTheirKeys) {
  wlxtest::TPluginLog log;
  LoadPlugin(L"Recorder.wlx");
  const std::wstring text = MakeFile(L"keys.txt", "text\n");
  Highlight(text);
  const HWND view = PluginView();
  ASSERT_TRUE(view);
  std::vector<HWND> printOwners;
  frmMain->ListerCommands.PrinterDialog = [&](HWND owner) {
    printOwners.push_back(owner);
    return std::optional<std::wstring>(L"Office Printer");
  };
  ClearClipboard();
  log.TakeNew();
  const std::string w = Hex(view);
  const struct {
    TShortCut Key;
    std::string Call;
  } cases[] = {
      {scCtrl | 'A', "ListSendCommand " + w + " 3 0"},
      {scCtrl | 'C', "ListSendCommand " + w + " 1 0"},
      // Nothing searched through our box: the plugin's own dialog repeats its search.
      {VK_F3, "ListSearchDialog " + w + " 1"},
      {scShift | VK_F3, "ListSearchDialog " + w + " 1"},
      {scCtrl | 'P', "ListPrintW " + w + " " + Wide(text) + " " + Wide(L"Office Printer") +
                         " 0 1000,1000,1000,1000"},
  };
  for (const auto& c : cases) {
    Press(view, c.Key);
    EXPECT_EQ(log.TakeNew(), Lines{c.Call}) << Utf16ToUtf8(ShortCutToText(c.Key));
  }
  EXPECT_EQ(ClipboardText(), text) << "the recorder copies its file name";
  EXPECT_EQ(printOwners, std::vector<HWND>{frmMain->Handle()});
  EXPECT_FALSE(ErrorShown());
  EXPECT_TRUE(FReported.empty());
}

// The recorder's dialog declines a new search (it succeeds only for find-next): our box asks
// for the text, F3 and Shift+F3 repeat it forwards and backwards with its options.
TEST_F(UserInput, SearchFallsBackToOurBoxAndF3RepeatsIt) {
  wlxtest::TPluginLog log;
  LoadPlugin(L"Recorder.wlx");
  Highlight(MakeFile(L"search.txt", "text\n"));
  const HWND view = PluginView();
  ASSERT_TRUE(view);
  const std::string w = Hex(view);
  log.TakeNew();

  SearchThroughTheBox(view, L"", false);
  EXPECT_EQ(log.TakeNew(), Lines{"ListSearchDialog " + w + " 0"}) << "cancelled: no search";

  SearchThroughTheBox(view, L"needle", true);
  // lcs_findfirst 1, lcs_matchcase 2, lcs_backwards 8
  EXPECT_EQ(log.TakeNew(), (Lines{"ListSearchDialog " + w + " 0",
                                  "ListSearchTextW " + w + " " + Wide(L"needle") + " 3"}));
  Press(view, VK_F3);
  EXPECT_EQ(log.TakeNew(), Lines{"ListSearchTextW " + w + " " + Wide(L"needle") + " 2"});
  Press(view, scShift | VK_F3);
  EXPECT_EQ(log.TakeNew(), Lines{"ListSearchTextW " + w + " " + Wide(L"needle") + " 10"});
  EXPECT_EQ(frmMain->ListerCommands.LastSearch().Text, L"needle");
  EXPECT_TRUE(FReported.empty());
}

// A key whose entry the plugin lacks, or with no plugin showing the file, calls nothing and
// reports nothing: the action stays disabled and the key goes on to the focused window.
TEST_F(UserInput, KeysWithoutTheirEntryOrWithoutThePluginDoNothing) {
  const TShortCut keys[] = {scCtrl | 'F', VK_F3,        scShift | VK_F3,
                            scCtrl | 'A', scCtrl | 'C', scCtrl | 'P'};
  int dialogs = 0;
  frmMain->ListerCommands.PrinterDialog = [&](HWND) {
    ++dialogs;
    return std::optional<std::wstring>();
  };
  frmMain->ListerCommands.SearchBox = [&](HWND, const TSearchRequest&) {
    ++dialogs;
    return std::optional<TSearchRequest>();
  };
  const struct {
    const wchar_t* Plugin;
    std::wstring File;
  } cases[] = {
      // Exports ListLoadW and ListLoadNextW only.
      {L"RecorderNoClose.wlx", MakeFile(L"bare.txt", "text\n")},
      // The recorder declines the file: the picture shows it.
      {L"Recorder.wlx", MakeFile(L"refuse.txt", "")},
      // A preview handler shows the file.
      {L"Recorder.wlx", MakeFile(L"handled.gbfile", "handled\n")},
  };
  for (const auto& c : cases) {
    wlxtest::TPluginLog log;
    LoadPlugin(c.Plugin);
    Highlight(MakeFile(L"first.txt", "first\n"));
    Highlight(c.File);
    log.TakeNew();
    for (TShortCut key : keys) Press(frmMain->Handle(), key);
    EXPECT_EQ(log.TakeNew(), Lines{}) << Utf16ToUtf8(c.File);
    for (TAction* action :
         {&frmMain->ListerCommands.actListSearch, &frmMain->ListerCommands.actListCopy,
          &frmMain->ListerCommands.actListPrint})
      EXPECT_FALSE(action->Enabled()) << Utf16ToUtf8(action->Caption());
  }
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(ErrorShown());
  EXPECT_TRUE(FReported.empty());
}

TEST_F(UserInput, AFaultInACommandShowsInTheRedPanel) {
  LoadPlugin(L"Faulty.wlx");
  Highlight(MakeFile(L"fault-command.txt", "text\n"));
  const HWND view = PluginView(L"GlintFaultyView");
  ASSERT_TRUE(view);
  Press(view, scCtrl | 'A');
  ASSERT_TRUE(ErrorShown());
  EXPECT_EQ(
      frmMain->pnlError.Caption().rfind(L"Exception EAccessViolation in module Faulty.wlx", 0), 0u)
      << Utf16ToUtf8(frmMain->pnlError.Caption());
  EXPECT_TRUE(FReported.empty()) << "no message box";
}

// A plugin without ListLoadNext: each new file closes its window and loads the file into a
// new one; a file it declines leaves no stale name behind, so its old file loads again.
TEST_F(UserInput, APluginWithoutLoadNextGetsANewWindowForEachFile) {
  wlxtest::TPluginLog log;
  LoadPlugin(L"RecorderNoNext.wlx");
  const std::wstring a = MakeFile(L"a.txt", "a\n");
  const std::wstring b = MakeFile(L"b.txt", "b\n");
  const std::wstring declined = MakeFile(L"nowindow.txt", "");
  const std::string parent = Hex(Panel());

  Highlight(a);
  const HWND first = PluginView();
  ASSERT_TRUE(first);
  EXPECT_EQ(log.TakeNew(), Lines{"ListLoadW " + parent + " " + Wide(a) + " 0"});

  Highlight(b);
  const HWND second = PluginView();
  ASSERT_TRUE(second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(WindowText(second), b);
  EXPECT_EQ(log.TakeNew(), (Lines{"ListCloseWindow " + Hex(first), "WM_DESTROY " + Hex(first),
                                  "ListLoadW " + parent + " " + Wide(b) + " 0"}));
  // The commands go to the new window.
  Press(second, scCtrl | 'A');
  EXPECT_EQ(log.TakeNew(), Lines{"ListSendCommand " + Hex(second) + " 3 0"});

  Highlight(declined);
  EXPECT_FALSE(IsWindowVisible(Panel()));
  EXPECT_EQ(PluginView(), nullptr);
  log.TakeNew();

  Highlight(a);
  ASSERT_TRUE(PluginView()) << "the old file is loaded anew, not taken as still shown";
  EXPECT_EQ(WindowText(PluginView()), a);
  EXPECT_EQ(log.TakeNew(), Lines{"ListLoadW " + parent + " " + Wide(a) + " 0"});
  Order("bump");
  frmMain->actRefresh.Execute();
  EXPECT_EQ(log.TakeNew(), Lines{}) << "the file it shows is not loaded again";
  EXPECT_TRUE(FReported.empty());
}

// A highlight leaves ZTreeWin in front; Glintbox brought to the front ("^Z", Ctrl+Shift+Z,
// Alt+Tab or a click) gives the keys to the viewer that shows the file.
TEST_F(UserInput, TheFocusFollowsTheUserToTheViewer) {
  LoadPlugin(L"Recorder.wlx");
  const std::wstring text = MakeFile(L"focus.txt", "text\n");
  const std::wstring handled = MakeFile(L"focus.gbfile", "focus\n");
  const std::wstring picture = MakeFile(L"refuse.bmp", "");  // declined; the form keeps the keys
  const HWND main = frmMain->Handle();
  auto setFocusCalls = [] {
    int n = 0;
    for (const std::wstring& call : TFixtureLog::Calls()) n += call == L"SetFocus";
    return n;
  };
  struct TCase {
    std::wstring File;
    std::function<bool()> ViewerHasTheKeys;
  };
  const TCase cases[] = {
      {text, [&] { return GetFocus() && GetFocus() == PluginView(); }},
      {handled, [&] { return setFocusCalls() > 0; }},
      {picture, [&] { return GetFocus() == main; }},
  };
  for (const TCase& c : cases) {
    SetForegroundWindow(HostWindow());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == HostWindow(); }));
    Highlight(c.File);
    PumpFor(50);
    EXPECT_EQ(GetForegroundWindow(), HostWindow()) << "a highlight took the foreground";
    TFixtureLog::Reset();
    frmMain->actActivateZTreeWin.Execute();
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main && c.ViewerHasTheKeys(); }))
        << "by the ZTreeWin action: " << Utf16ToUtf8(c.File);

    // Away and back as Alt+Tab or a click does it.
    SetForegroundWindow(HostWindow());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == HostWindow(); }));
    TFixtureLog::Reset();
    SetForegroundWindow(main);
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main && c.ViewerHasTheKeys(); }))
        << "by activation: " << Utf16ToUtf8(c.File);
  }
  EXPECT_TRUE(FReported.empty());
}

TEST_F(UserInput, ToolWindowsGoAndComeBackWithTheMainWindow) {
  Highlight(MakeFile(L"tools.txt", "text\n"));
  frmMain->actViewSentinel.Execute();
  frmMain->actViewImageInfo.Execute();
  const HWND main = frmMain->Handle();
  const HWND tools[] = {frmInfoSentinel->Handle(), frmImageInfo->Handle()};
  auto shown = [&](bool expected) {
    for (HWND tool : tools)
      if ((IsWindowVisible(tool) != FALSE) != expected) return false;
    return true;
  };
  ASSERT_TRUE(shown(true));

  // "^M" minimises: the tool windows go, still checked; "^S" meanwhile hides and shows the
  // info window without putting it on screen.
  Order("command M");
  frmMain->actRefresh.Execute();
  ASSERT_TRUE(IsIconic(main));
  EXPECT_TRUE(PumpUntil([&] { return shown(false); }));
  EXPECT_TRUE(frmMain->actViewSentinel.Checked());
  EXPECT_TRUE(frmMain->actViewImageInfo.Checked());
  Order("command S");
  frmMain->actRefresh.Execute();
  EXPECT_FALSE(frmMain->actViewSentinel.Checked());
  Order("command S");
  frmMain->actRefresh.Execute();
  EXPECT_TRUE(frmMain->actViewSentinel.Checked());
  EXPECT_TRUE(shown(false));

  Order("command M");
  frmMain->actRefresh.Execute();
  ASSERT_FALSE(IsIconic(main));
  EXPECT_TRUE(PumpUntil([&] { return shown(true); }));

  // Minimised and restored by the user.
  ShowWindow(main, SW_MINIMIZE);
  EXPECT_TRUE(PumpUntil([&] { return shown(false); }));
  ShowWindow(main, SW_RESTORE);
  EXPECT_TRUE(PumpUntil([&] { return shown(true); }));
  EXPECT_TRUE(frmInfoSentinel->Visible());
  EXPECT_TRUE(frmImageInfo->Visible());

  // Full screen makes the main window top-most: the tool windows stay above it, also after
  // it is activated again.
  frmMain->actViewFullScreen.Execute();
  PumpFor(50);
  for (HWND tool : tools) EXPECT_TRUE(IsAbove(tool, main)) << "after full screen";
  SetForegroundWindow(main);
  PumpUntil([&] { return GetForegroundWindow() == main; });
  PumpFor(50);
  for (HWND tool : tools) EXPECT_TRUE(IsAbove(tool, main)) << "after activation";
  frmMain->actViewFullScreen.Execute();
  EXPECT_TRUE(FReported.empty());
}

// The plugin's keys are the main window's: Ctrl+C and Ctrl+A pressed in a tool window do not
// reach the plugin (whose copy would overwrite the clipboard); the main window's other keys
// still work from there.
TEST_F(UserInput, ThePluginsKeysStayInTheMainWindow) {
  wlxtest::TPluginLog log;
  LoadPlugin(L"Recorder.wlx");
  Highlight(MakeFile(L"keys.txt", "text\n"));
  ASSERT_TRUE(PluginView());
  frmMain->actViewSentinel.Execute();
  frmMain->actViewImageInfo.Execute();
  ClearClipboard();
  log.TakeNew();
  for (HWND tool : {frmInfoSentinel->Handle(), frmImageInfo->Handle()})
    for (TShortCut key : {scCtrl | 'C', scCtrl | 'A'}) Press(tool, key);
  EXPECT_EQ(log.TakeNew(), Lines{});
  EXPECT_EQ(ClipboardText(), L"");
  Press(frmInfoSentinel->Handle(), scCtrl | scShift | 'S');
  EXPECT_FALSE(frmMain->actViewSentinel.Checked());
  EXPECT_TRUE(FReported.empty());
}

// An error longer than the panel shows whole in a tool tip; a short one needs none.
TEST_F(UserInput, ACutErrorShowsWholeInATip) {
  LoadPlugin(L"Faulty.wlx");
  Highlight(MakeFile(L"fault-load.txt", "text\n"));
  ASSERT_TRUE(ErrorShown());
  UpdateWindow(frmMain->pnlError.Handle());
  EXPECT_FALSE(frmMain->pnlError.CaptionCut()) << Utf16ToUtf8(frmMain->pnlError.Caption());

  // A stream handler's file that another handle holds: the open error names the long path.
  const std::wstring locked = MakeFile(std::wstring(200, L'x') + L".gbstream", "text\n");
  TFileHandle lock(
      CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);
  Highlight(locked);
  ASSERT_TRUE(ErrorShown());
  frmMain->pnlError.Invalidate();
  UpdateWindow(frmMain->pnlError.Handle());
  EXPECT_TRUE(frmMain->pnlError.CaptionCut());
  const HWND tip = frmMain->pnlError.HintWindow();
  ASSERT_TRUE(tip);
  wchar_t text[2048] = L"";
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = frmMain->pnlError.Handle();
  tool.uId = reinterpret_cast<UINT_PTR>(tool.hwnd);
  tool.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(std::wstring(text), frmMain->pnlError.Caption());

  // The tip belongs to no window: one owned by the form would keep it from staying on top
  // in full screen under Wine.
  frmMain->actViewFullScreen.Execute();
  EXPECT_TRUE(GetWindowLongPtrW(frmMain->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  frmMain->actViewFullScreen.Execute();
}

}  // namespace
}  // namespace glint::testing
