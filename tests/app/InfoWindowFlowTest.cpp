// The info windows driven by the main window beside a host stand-in: each window's action
// from each of its sources, the refill with each update, the problems of a manual Refresh,
// and the polling loop going on after a pamphlet torn while it was read.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "AppTestSupport.h"
#include "common/RewrittenWhileRead.h"
#include "info/ListViewProbe.h"
#include "platform/FileStream.h"
#include "platform/TextConv.h"

namespace glint::testing {
namespace {

using TInfoWindowFlow = TMainFormFixture;

// The path is read from the eleventh row by position, and its text is the second sub-item, the
// third column on screen. The size check lets a window with fewer rows, such as an empty one,
// answer "(no row)" instead of reading past the end. A row added above it in that window would
// shift the index.
std::wstring ThisPathRow() {
  const auto& items = frmInfoSentinel->lvwFields.Items();
  return items.size() > 10 ? items[10].SubItems.at(1) : L"(no row)";
}

// Here the row is found by group and caption, so its position does not matter, and the value is
// the first sub-item, not the second as in the Sentinel window.
std::wstring ImageInfoPathRow() {
  for (const TListItem& item : frmImageInfo->lvwFields.Items())
    if (item.GroupID == TfrmImageInfo::igFile && item.Caption == L"Path")
      return item.SubItems.at(0);
  return L"(no row)";
}

// Presses a tool-bar button as the mouse does.
void ClickButton(HWND bar, int commandId) {
  RECT r{};
  // TB_GETRECT takes the command ID, not the button's index, and answers in the bar's client
  // coordinates, which are what the mouse messages below carry.
  SendMessageW(bar, TB_GETRECT, commandId, reinterpret_cast<LPARAM>(&r));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // Both messages are posted, so nothing has happened when this returns: the caller must pump
  // messages before it looks at the result.
  PostMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(bar, WM_LBUTTONUP, 0, at);
}

// An info window with what shows it: its action, that action's button on the Toolwindows
// bar, the letter of its shortcut (Ctrl+Shift) and remote command, and the row in which it
// tells the highlighted path.
struct TInfoWindowCase {
  const char* Name;
  // A function, not a pointer to the window: the case table is built before any test runs, so the
  // window is looked up when the test calls this.
  TInfoToolWindow* (*Window)();
  TAction TfrmMain::*Action;
  // The position that TActionToolBar::CommandId turns into the button's command ID.
  int Button;
  // Must be upper case, since it also serves as a virtual-key code: 'S' is 0x53, the S key, while
  // 's' is 0x73, which is F4.
  char Letter;
  std::wstring (*PathRow)();
};

class InfoWindowAction : public TMainFormFixture,
                         public ::testing::WithParamInterface<TInfoWindowCase> {};

TEST_P(InfoWindowAction, ShowsAndHidesTheWindowFromEachSource) {
  const TInfoWindowCase& c = GetParam();
  TInfoToolWindow& window = *c.Window();
  TAction& action = frmMain->*c.Action;
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  frmMain->actRefresh.Execute();
  const HWND bar = frmMain->acttbToolwindows.Handle();
  // Four things have to agree after each step: the form's own flag, the real window, the action's
  // check mark and the button's state. The text in how tells which source failed.
  auto expectShown = [&](bool shown, const std::string& how) {
    EXPECT_EQ(window.Visible(), shown) << how;
    EXPECT_EQ(IsWindowVisible(window.Handle()) != FALSE, shown) << how;
    EXPECT_EQ(action.Checked(), shown) << how;
    const auto state = SendMessageW(bar, TB_GETSTATE, TActionToolBar::CommandId(c.Button), 0);
    EXPECT_EQ((state & TBSTATE_CHECKED) != 0, shown) << how << ": the tool-bar button";
  };
  const TShortCut shortCut = scCtrl | scShift | static_cast<TShortCut>(c.Letter);
  auto pressShortCut = [&] {
    // The key is only queued here. The modifiers are released after ProcessMessages, so that they
    // still count as held while the key is handled.
    PostShortCut(frmMain->tbcPreview.Handle(), shortCut);
    Application->ProcessMessages();
    ReleaseModifiers();
  };

  struct TSource {
    std::string Name;
    std::function<void()> Use;
  };
  // Each source toggles the window and returns once the effect can be seen: the remote command
  // needs a refresh to be read, the click needs pumping.
  const TSource sources[] = {
      {std::string("the remote command ") + c.Letter,
       [&] {
         Order(std::string("command ") + c.Letter);
         frmMain->actRefresh.Execute();
       }},
      {"the tool-bar button",
       [&] {
         ClickButton(bar, TActionToolBar::CommandId(c.Button));
         PumpFor(50);
       }},
      {"the shortcut", pressShortCut},
  };
  int round = 0;
  for (const TSource& source : sources) {
    // Each showing fills the window with the file of the moment.
    const std::wstring path = L"C:\\pictures\\round" + std::to_wstring(++round) + L".png";
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
    source.Use();
    expectShown(true, source.Name + ", first");
    // The name differs in each round, so rows left over from the previous showing would not match.
    EXPECT_EQ(c.PathRow(), path) << source.Name;
    source.Use();
    expectShown(false, source.Name + ", second");
  }

  pressShortCut();
  expectShown(true, "shown again");
  // Sent, not posted, so the window has handled the close by the next line. The message pump after
  // it gives a quit request the chance to surface before Terminated is checked.
  SendMessageW(window.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  expectShown(false, "the close button");
  Application->ProcessMessages();
  EXPECT_FALSE(Application->Terminated());
  EXPECT_TRUE(FReported.empty());
}

// The cast gives each lambda the exact return type of the Window field; without it the lambda
// would not convert to that function pointer. The last lambda supplies the test name's suffix,
// which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    BothWindows, InfoWindowAction,
    ::testing::Values(TInfoWindowCase{"Sentinel",
                                      [] { return static_cast<TInfoToolWindow*>(frmInfoSentinel); },
                                      &TfrmMain::actViewSentinel, 0, 'S', ThisPathRow},
                      TInfoWindowCase{"ImageInfo",
                                      [] { return static_cast<TInfoToolWindow*>(frmImageInfo); },
                                      &TfrmMain::actViewImageInfo, 1, 'I', ImageInfoPathRow}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TInfoWindowFlow, WithNoSentinelOpenCheckingSentinelShowsAnEmptyWindow) {
  frmMain->actViewSentinel.Execute();
  EXPECT_TRUE(frmInfoSentinel->Visible());
  EXPECT_TRUE(IsWindowVisible(frmInfoSentinel->Handle()));
  EXPECT_TRUE(frmInfoSentinel->lvwFields.Items().empty());
  EXPECT_EQ(SendMessageW(frmInfoSentinel->lvwFields.Handle(), LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(frmInfoSentinel->lvwFields.Groups().at(0).Header, L"File");
  EXPECT_TRUE(FReported.empty());
}

TEST_F(TInfoWindowFlow, EachUpdateRefillsTheWindowWhileItIsShown) {
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  frmMain->actRefresh.Execute();
  frmMain->actViewSentinel.Execute();
  ASSERT_EQ(ThisPathRow(), L"C:\\pictures\\A.png");

  Order("highlight C:\\texts\\B.txt");
  frmMain->actRefresh.Execute();
  EXPECT_EQ(ThisPathRow(), L"C:\\texts\\B.txt");
  // "M" ends the update before the window is filled.
  Order("set thispath C:\\texts\\M.txt");
  Order("command M");
  frmMain->actRefresh.Execute();
  // The pamphlet names M.txt by now, yet the row still holds the path of the last completed
  // update.
  EXPECT_EQ(ThisPathRow(), L"C:\\texts\\B.txt");

  frmMain->actViewSentinel.Execute();
  ASSERT_FALSE(frmInfoSentinel->Visible());
  Order("highlight C:\\texts\\C.txt");
  frmMain->actRefresh.Execute();
  EXPECT_EQ(ThisPathRow(), L"C:\\texts\\B.txt") << "a hidden window is left alone";
  frmMain->actViewSentinel.Execute();
  EXPECT_EQ(ThisPathRow(), L"C:\\texts\\C.txt") << "and filled as it shows";
  EXPECT_TRUE(FReported.empty());
}

TEST_F(TInfoWindowFlow, ARefreshThatFindsProblemsShowsOnlyTheProblemRows) {
  standin::THostStandIn& host = StartHost();
  Order("highlight C:\\pictures\\A.png");
  frmMain->actRefresh.Execute();
  // Shown once to be filled, then hidden again: the 16 rows stay, and the refresh below has to
  // bring the window back by itself.
  frmMain->actViewSentinel.Execute();
  frmMain->actViewSentinel.Execute();
  ASSERT_FALSE(frmInfoSentinel->Visible());
  ASSERT_EQ(frmInfoSentinel->lvwFields.Items().size(), 16u);

  // No news, but the file is now shorter than a header.
  Order("raw 01 02 03");
  frmMain->actRefresh.Execute();
  EXPECT_TRUE(frmInfoSentinel->Visible());
  EXPECT_TRUE(frmMain->actViewSentinel.Checked());
  const TListView& list = frmInfoSentinel->lvwFields;
  ASSERT_EQ(list.Items().size(), 1u);
  EXPECT_EQ(list.Items()[0].GroupID, 1);
  EXPECT_EQ(list.Items()[0].SubItems, (std::vector<std::wstring>{L"", SSentinelTooSmall}));
  EXPECT_EQ(list.Groups().at(0).Header, host.Info().Sentinel) << "the last header stays";
  EXPECT_FALSE(list.Groups().at(1).State & lgsHidden);
  std::vector<TRow> rows;
  for (const TWindowRow& row : WindowRows(list.Handle())) rows.push_back(row.Texts);
  std::vector<TRow> expected{{L"", L"", SSentinelTooSmall}};
  // Without group view the window lists the group's header as a row of its own, so two rows are
  // expected instead of one.
  if (!list.GroupViewInWindow()) expected.insert(expected.begin(), {L"Problems", L"", L""});
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(FReported.empty());
}

// One rewrite by the host lands right after the reader has taken the file's size.
TEST_F(TInfoWindowFlow, PollingGoesOnAfterAPamphletTornWhileItWasRead) {
  const std::wstring sentinel = StartHost().Info().Sentinel;
  Order("highlight C:\\a rather long folder name\\first.txt");
  auto owned = std::make_unique<TRewrittenWhileRead>(sentinel);
  // FSentinel takes over ownership below; this reference stays valid as long as that object is not
  // replaced.
  TRewrittenWhileRead& file = *owned;
  frmMain->FSentinel = std::make_unique<TDadeSentinelFile>(std::move(owned), sentinel);

  bool torn = false;
  int step = 0;
  const ULONGLONG giveUp = GetTickCount64() + 10000;
  TTimer user(nullptr);
  user.SetInterval(20);
  // Runs as a small state machine inside the polling started below. Step 0 waits for first.txt,
  // arms the rewrite and orders second.txt; step 1 waits for b.txt, which the rewrite put in its
  // place; step 2 waits for c.txt, an ordinary update that proves polling still works. The path
  // shrinks from 39 characters to 8 during the torn read.
  user.SetOnTimer([&](TObject*) {
    if (step == 0 && Caption() == L"first.txt - Glintbox") {
      // ZTreeWin writes the next pamphlet and cuts the file shorter just as it is read.
      file.FRewrite = [&] {
        torn = true;
        Order("set thispath C:\\b.txt");
      };
      Order("highlight C:\\a rather long folder name\\second.txt");
      step = 1;
    } else if (step == 1 && Caption() == L"b.txt - Glintbox") {
      Order("highlight C:\\c.txt");
      step = 2;
    } else if (step == 2 && Caption() == L"c.txt - Glintbox") {
      step = 3;
    }
    if (step == 3 || !FReported.empty() || GetTickCount64() > giveUp) {
      // The timer goes first, so that no later tick repeats this. Execute toggles, hence the
      // check: a second call would start polling again.
      user.SetEnabled(false);
      if (frmMain->actAutorefresh.Checked()) frmMain->actAutorefresh.Execute();
    }
  });
  // The checks below count on this call returning only after the timer has switched polling off,
  // at the latest soon after the ten-second limit.
  frmMain->actAutorefresh.Execute();
  EXPECT_TRUE(torn);
  EXPECT_EQ(step, 3) << "caption " << Utf16ToUtf8(Caption());
  EXPECT_TRUE(FReported.empty()) << Utf16ToUtf8(FReported.empty() ? L"" : FReported[0]);
}

}  // namespace
}  // namespace glint::testing
