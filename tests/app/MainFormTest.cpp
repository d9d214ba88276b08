// The main window in this process beside a host stand-in: actions, full screen, the
// remote commands, the polling loop and the foreground switch.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "AppTestSupport.h"
#include "platform/FileName.h"
#include "platform/TextConv.h"

namespace glint::testing {
namespace {

using TMainForm = TMainFormFixture;

// The log keeps the calls in order, so one comparison checks both what ran and when. Since
// "execute(1)" records Checked inside the handler, it shows that the automatic check flips the
// state before OnExecute. When the update leaves the action disabled, Execute returns false and
// neither the flip nor the handler happens: with AutoCheck on and the action disabled, the log is
// "update " and Checked stays false.
TEST(Action, ExecutionRunsUpdateThenAutoCheckThenExecute) {
  struct TCase {
    bool AutoCheck;
    bool EnabledByUpdate;
    const char* Log;
    bool Checked;
  };
  const TCase cases[] = {
      {false, true, "update execute(0) ", false},
      {true, true, "update execute(1) ", true},
      {true, false, "update ", false},
      {false, false, "update ", false},
  };
  for (const TCase& c : cases) {
    TAction action(nullptr, nullptr);
    action.SetAutoCheck(c.AutoCheck);
    std::string log;
    action.OnUpdate = [&](TObject*) {
      log += "update ";
      action.SetEnabled(c.EnabledByUpdate);
    };
    action.OnExecute = [&](TObject*) {
      log += "execute(" + std::to_string(action.Checked()) + ") ";
    };
    EXPECT_EQ(action.Execute(), c.EnabledByUpdate);
    EXPECT_EQ(log, c.Log) << "AutoCheck " << c.AutoCheck << ", enabled " << c.EnabledByUpdate;
    EXPECT_EQ(action.Checked(), c.Checked);
  }
}

// Text before the bar is the short hint; without a bar the whole hint serves. A shortcut is
// modifier bits joined to a virtual-key code, and the codes of letters equal their capitals, so
// "shift+ctrl+i" ends in 'I'. Reading ignores the case and order of the parts, while writing puts
// Shift before Ctrl.
TEST(Action, HintSplitsAtTheBarAndShortcutsReadAsTheyAreWritten) {
  TAction action(nullptr, nullptr);
  action.SetHint(L"Load plugin|Loads a lister plugin for TotalCommander");
  EXPECT_EQ(action.ShortHint(), L"Load plugin");
  action.SetHint(L"Activate ZTreeWin");
  EXPECT_EQ(action.ShortHint(), L"Activate ZTreeWin");

  EXPECT_EQ(TextToShortCut(L"Ctrl+Shift+S"), scCtrl | scShift | 'S');
  EXPECT_EQ(TextToShortCut(L"shift+ctrl+i"), scCtrl | scShift | 'I');
  EXPECT_EQ(TextToShortCut(L"F5"), VK_F5);
  // A missing key and a key name that stands for no key both give scNone, not a shortcut made of
  // the modifiers alone.
  EXPECT_EQ(TextToShortCut(L"Ctrl+"), scNone);
  EXPECT_EQ(TextToShortCut(L"Ctrl+Shift+SS"), scNone);
  EXPECT_EQ(ShortCutToText(scCtrl | scShift | 'Z'), L"Shift+Ctrl+Z");
}

TEST_F(TMainForm, ToolBarButtonsFollowTheirActionsAtOnce) {
  const HWND bar = frmMain->acttbMain.Handle();
  // TB_GETSTATE takes a command identifier, not an index, hence CommandId. For an unknown
  // identifier it returns -1, in which every bit is set, so the checks for a cleared bit would
  // fail rather than pass by accident.
  auto state = [bar](int index) {
    return SendMessageW(bar, TB_GETSTATE, TActionToolBar::CommandId(index), 0);
  };
  // An assertion, because the lines below index up to item 3.
  ASSERT_EQ(frmMain->acttbMain.Items().size(), 4u);
  EXPECT_EQ(frmMain->acttbMain.Items()[2].Caption, L"&ZTreeWin");
  EXPECT_EQ(frmMain->acttbMain.Items()[3].Caption, L"&Hex");
  // Each button of the bar has an image of its own: none shows an empty slot.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(frmMain->acttbMain.Items()[i].ImageIndex, static_cast<int>(i));
  EXPECT_EQ(frmMain->acttbMain.Items()[0].ShortCut, VK_F5);

  // No message is pumped between a change of the action and the look at the button, so the new
  // state has to reach the native control within the setter itself.
  frmMain->actRefresh.SetEnabled(false);
  EXPECT_FALSE(state(0) & TBSTATE_ENABLED);
  frmMain->actRefresh.SetEnabled(true);
  EXPECT_TRUE(state(0) & TBSTATE_ENABLED);
  frmMain->actAutorefresh.SetChecked(true);
  EXPECT_TRUE(state(1) & TBSTATE_CHECKED);
  frmMain->actAutorefresh.SetChecked(false);
  EXPECT_FALSE(state(1) & TBSTATE_CHECKED);
}

// Each shortcut, primary or secondary, executes its own action once, through the loop that
// Run uses and through ProcessMessages, which the polling loop uses.
TEST_F(TMainForm, ShortcutsReachTheirActionsFromBothLoops) {
  const std::map<TShortCut, TAction*> shortcuts = {
      {VK_F5, &frmMain->actRefresh},
      {scCtrl | scShift | 'Z', &frmMain->actActivateZTreeWin},
      {scCtrl | scShift | 'S', &frmMain->actViewSentinel},
      {scCtrl | scShift | 'I', &frmMain->actViewImageInfo},
      {scCtrl | scShift | 'F', &frmMain->actViewFullScreen},
      {scCtrl | 'L', &frmMain->actFileLoadPlugin},
  };
  std::map<TAction*, int> runs;
  // The real handlers are replaced by counters. OnUpdate is cleared as well, since an update that
  // disabled its action would keep OnExecute from running. The action is captured by value because
  // the loop variable changes with each round.
  for (TAction* action : frmMain->ActionManager.Actions()) {
    action->OnUpdate = nullptr;
    action->OnExecute = [&runs, action](TObject*) { ++runs[action]; };
  }
  const HWND focus = frmMain->tbcPreview.Handle();
  for (const auto& [shortCut, action] : shortcuts) {
    runs.clear();
    PostShortCut(focus, shortCut);
    Application->ProcessMessages();
    // Comparing the whole map catches a wrong action, a second execution and an additional action
    // in one check.
    EXPECT_EQ(runs, (std::map<TAction*, int>{{action, 1}})) << ShortCutToText(shortCut);
  }
  runs.clear();
  PostShortCut(focus, scShift | 'F');  // no action's key
  Application->ProcessMessages();
  EXPECT_TRUE(runs.empty());

  // Run ends for good when the main form closes, so it gets its keys in one go.
  runs.clear();
  PostShortCut(focus, scCtrl | scShift | 'F');
  PostShortCut(focus, scCtrl | scShift | 'S');
  // Posted messages keep their order, so both shortcuts are dispatched before the close ends the
  // loop.
  PostMessageW(frmMain->Handle(), WM_CLOSE, 0, 0);
  Application->Run();
  EXPECT_EQ(runs, (std::map<TAction*, int>{{&frmMain->actViewFullScreen, 1},
                                           {&frmMain->actViewSentinel, 1}}));
  EXPECT_TRUE(Application->Terminated());
}

struct TFullScreenCase {
  TWindowState Start;
  const char* Name;
};

class FullScreen : public TMainFormFixture,
                   public ::testing::WithParamInterface<TFullScreenCase> {};

// The action is a toggle: its first execution stores the starting state in Tag and goes full
// screen, and its second reads the state back. Properties and native window styles are both
// checked, so that a property that changed without its window would be noticed.
TEST_P(FullScreen, OnAndOffRestoresTheSavedState) {
  const TWindowState start = GetParam().Start;
  frmMain->SetWindowState(start);
  ASSERT_EQ(frmMain->WindowState(), start);
  const HWND wnd = frmMain->Handle();
  RECT before;
  GetWindowRect(wnd, &before);

  frmMain->actViewFullScreen.Execute();
  EXPECT_EQ(frmMain->BorderStyle(), TBorderStyle::bsNone);
  EXPECT_EQ(frmMain->WindowState(), TWindowState::wsMaximized);
  EXPECT_EQ(frmMain->Tag(), static_cast<intptr_t>(start));
  EXPECT_FALSE(frmMain->clbrMain.Visible());
  EXPECT_FALSE(IsWindowVisible(frmMain->clbrMain.Handle()));
  EXPECT_EQ(frmMain->FormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_TRUE(GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CAPTION);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size is filled in first. The comparison below uses rcMonitor
  // and not rcWork, because full screen has to cover the taskbar too.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT full;
  GetWindowRect(wnd, &full);
  EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor)) << "the window covers the whole monitor";

  frmMain->actViewFullScreen.Execute();
  EXPECT_EQ(frmMain->BorderStyle(), TBorderStyle::bsSizeable);
  EXPECT_EQ(frmMain->WindowState(), start);
  EXPECT_TRUE(frmMain->clbrMain.Visible());
  EXPECT_EQ(frmMain->FormStyle(), TFormStyle::fsNormal);
  EXPECT_FALSE(GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole mask demands both;
  // a mere test for non-zero would accept a window that has a border and no title bar.
  EXPECT_EQ(GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
  // The rectangle is compared for the normal window alone; for the other two starts the restored
  // WindowState is what counts.
  if (start == TWindowState::wsNormal) {
    RECT after;
    GetWindowRect(wnd, &after);
    EXPECT_TRUE(EqualRect(&before, &after)) << "the normal window is back where it was";
  }
}

// The name function turns Name into the suffix of the test, as in
// FromEachState/FullScreen.OnAndOffRestoresTheSavedState/Normal. Such a suffix must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FromEachState, FullScreen,
                         ::testing::Values(TFullScreenCase{TWindowState::wsNormal, "Normal"},
                                           TFullScreenCase{TWindowState::wsMaximized, "Maximized"},
                                           TFullScreenCase{TWindowState::wsMinimized, "Minimized"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// One pamphlet after the first: ThisPath becomes B.txt, with Command and CommandChar.
struct TCommandCase {
  const char* Name;
  // The rows below expect a command to be carried out when this is '^'; with any other value they
  // expect a plain update, whatever CommandChar says.
  char Command;
  char CommandChar;
  bool FullScreen;
  bool ImageInfo;
  bool Sentinel;
  bool Minimized;
  bool Closed;
  // False for M alone, which ends the update after the caption and before the tab.
  bool TabUpdated;
  bool ZTreeWinInFront;
};

class RemoteCommand : public TMainFormFixture,
                      public ::testing::WithParamInterface<TCommandCase> {};

// Builds an order that gives the character as a hexadecimal number, so that a zero byte can be
// sent in a text: '^' for "command" becomes "set command 0x5E", and '\0' becomes "set command
// 0x00". Without the cast to unsigned char, a negative char would be widened and print as eight
// digits.
std::string CharOrder(const char* field, char c) {
  char text[64];
  std::snprintf(text, sizeof text, "set %s 0x%02X", field, static_cast<unsigned char>(c));
  return text;
}

TEST_P(RemoteCommand, IsCarriedOutByTheTable) {
  const TCommandCase& c = GetParam();
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  frmMain->actRefresh.Execute();
  // The first pamphlet must have been taken in before the test goes on, because it does not count
  // as a command; the one under test has to be the second.
  ASSERT_EQ(Caption(), L"A.png - Glintbox");

  const HWND self = frmMain->Handle();
  // Our window is brought to the front first, so that finding the host's window there later can be
  // put down to the command.
  SetForegroundWindow(self);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == self; }));

  // Path, command and character are set by separate orders but reach the form in one refresh, so
  // the update sees them together.
  Order("set thispath C:\\texts\\B.txt");
  Order(CharOrder("command", c.Command));
  Order(CharOrder("commandchar", c.CommandChar));
  Order("bump");
  frmMain->actRefresh.Execute();
  Application->ProcessMessages();  // a close ends the application through the queue
  // The switch of the foreground arrives asynchronously under Wine: wait for it, or long
  // enough to see that none comes.
  if (c.ZTreeWinInFront)
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == HostWindow(); }));
  else
    PumpFor(100);
  // Compared as a truth value, so the rows that expect no switch fail if the host's window came to
  // the front.
  EXPECT_EQ(GetForegroundWindow() == HostWindow(), c.ZTreeWinInFront);

  // The caption follows the new path in every row, even for M, where the tab still shows A.png.
  EXPECT_EQ(Caption(), L"B.txt - Glintbox");
  EXPECT_EQ(Tab(), c.TabUpdated ? L"B.txt" : L"A.png");
  EXPECT_EQ(frmMain->BorderStyle() == TBorderStyle::bsNone, c.FullScreen);
  EXPECT_EQ(frmMain->actViewImageInfo.Checked(), c.ImageInfo);
  EXPECT_EQ(frmMain->actViewSentinel.Checked(), c.Sentinel);
  EXPECT_EQ(frmMain->WindowState() == TWindowState::wsMinimized, c.Minimized);
  EXPECT_EQ(Application->Terminated(), c.Closed);
  EXPECT_TRUE(FReported.empty());
}

// Case matters: capital F, I, M, R, S and Z are commands, of the small letters just s is one, and
// the remaining small letters count as plain updates. R changes none of these columns; its effect
// on later pamphlets has a test of its own. The last three rows pair a letter that would act with
// a Command other than '^'.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteCommand,
    ::testing::Values(
        // Name, Command, CommandChar, full screen, Image Info, Sentinel, minimised, closed, tab,
        // ZTreeWin in front
        TCommandCase{"F", '^', 'F', true, false, false, false, false, true, false},
        TCommandCase{"I", '^', 'I', false, true, false, false, false, true, false},
        TCommandCase{"M", '^', 'M', false, false, false, true, false, false, true},
        TCommandCase{"R", '^', 'R', false, false, false, false, false, true, false},
        TCommandCase{"S", '^', 'S', false, false, true, false, false, true, false},
        TCommandCase{"Z", '^', 'Z', false, false, false, false, false, true, true},
        TCommandCase{"s", '^', 's', false, false, false, false, true, true, false},
        TCommandCase{"f", '^', 'f', false, false, false, false, false, true, false},
        TCommandCase{"i", '^', 'i', false, false, false, false, false, true, false},
        TCommandCase{"m", '^', 'm', false, false, false, false, false, true, false},
        TCommandCase{"r", '^', 'r', false, false, false, false, false, true, false},
        TCommandCase{"z", '^', 'z', false, false, false, false, false, true, false},
        TCommandCase{"OtherLetter", '^', 'x', false, false, false, false, false, true, false},
        TCommandCase{"NoCaretF", '~', 'F', false, false, false, false, false, true, false},
        TCommandCase{"NoCaretM", 'M', 'M', false, false, false, false, false, true, false},
        TCommandCase{"ZeroCommandS", '\0', 's', false, false, false, false, false, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Follows the gate that keeps a pamphlet from being taken as a command: closed at the start, open
// from the second pamphlet on, and closed again by R until one more update has gone through.
TEST_F(TMainForm, FirstPamphletAfterStartAndAfterResetIsNeverACommand) {
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  Order("command s");  // already waiting when the program starts
  frmMain->actRefresh.Execute();
  Application->ProcessMessages();
  // The command is ignored but the pamphlet is not: its path still reaches the tab.
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(Tab(), L"A.png");

  Order("command I");
  frmMain->actRefresh.Execute();
  EXPECT_TRUE(frmMain->actViewImageInfo.Checked()) << "commands count from the second pamphlet";

  Order("command R");
  frmMain->actRefresh.Execute();
  // The reader reports the same pamphlet again; that update only re-arms the gate.
  frmMain->actRefresh.Execute();
  Order("command I");
  frmMain->actRefresh.Execute();
  EXPECT_FALSE(frmMain->actViewImageInfo.Checked())
      << "after R the unchanged pamphlet is read once more, not as a command, and the next "
         "command is carried out";
  EXPECT_TRUE(FReported.empty());
}

struct TMinimizeCase {
  TWindowState Start;
  const char* Name;
};

class MinimizeCommand : public TMainFormFixture,
                        public ::testing::WithParamInterface<TMinimizeCase> {};

// M toggles too: on a visible window it saves the state in Tag and minimises, on a minimised one
// it restores what Tag holds. Both times the host's window is to end up in front, and since that
// switch is asynchronous the test pumps messages until it is seen.
TEST_P(MinimizeCommand, TwiceRestoresTheStateAndBringsZTreeWinToTheFront) {
  const TWindowState start = GetParam().Start;
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  frmMain->actRefresh.Execute();
  // Set after the first update and before M, so this is the state that M finds and saves.
  frmMain->SetWindowState(start);

  Order("set thispath C:\\texts\\B.txt");
  Order("command M");
  frmMain->actRefresh.Execute();
  EXPECT_EQ(frmMain->WindowState(), TWindowState::wsMinimized);
  EXPECT_EQ(frmMain->Tag(), static_cast<intptr_t>(start));
  EXPECT_EQ(Caption(), L"B.txt - Glintbox");
  EXPECT_EQ(Tab(), L"A.png") << "M ends the update after the caption";
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == HostWindow(); }));

  Order("command M");
  frmMain->actRefresh.Execute();
  EXPECT_EQ(frmMain->WindowState(), start);
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == HostWindow(); }));
}

// Minimised is not among the starts, because M on a minimised window is already the restoring half
// of the toggle.
INSTANTIATE_TEST_SUITE_P(FromEachState, MinimizeCommand,
                         ::testing::Values(TMinimizeCase{TWindowState::wsNormal, "Normal"},
                                           TMinimizeCase{TWindowState::wsMaximized, "Maximized"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Tag is a single slot for both features. Full screen stores the normal state there and maximises
// the window; M then stores maximised over it and minimises. The second M restores maximised, and
// leaving full screen reads the same value, so the window ends maximised with its border back, not
// normal as it began.
TEST_F(TMainForm, FullScreenAndMinimizeShareTheSavedState) {
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  frmMain->actRefresh.Execute();
  ASSERT_EQ(frmMain->WindowState(), TWindowState::wsNormal);

  frmMain->actViewFullScreen.Execute();
  Order("command M");
  frmMain->actRefresh.Execute();
  EXPECT_EQ(frmMain->Tag(), static_cast<intptr_t>(TWindowState::wsMaximized));
  Order("command M");
  frmMain->actRefresh.Execute();
  EXPECT_EQ(frmMain->WindowState(), TWindowState::wsMaximized);
  EXPECT_EQ(frmMain->BorderStyle(), TBorderStyle::bsNone);

  frmMain->actViewFullScreen.Execute();
  EXPECT_EQ(frmMain->BorderStyle(), TBorderStyle::bsSizeable);
  EXPECT_EQ(frmMain->WindowState(), TWindowState::wsMaximized)
      << "the first M saved full screen's maximised state over the normal one";
}

TEST_F(TMainForm, CloseCommandInsideThePollingLoopUpdatesTabAndCaptionFirst) {
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  CreateDataModule(true);  // its timer starts the polling loop, as at start-up
  // Fetched here so that the driver thread works with a plain window handle and does not touch the
  // form, which belongs to this thread.
  const HWND wnd = frmMain->Handle();
  std::atomic<bool> ended{false};
  std::atomic<bool> sawFirst{false};
  // Run blocks this thread until the application ends, so a second thread has to play the other
  // side. It waits at least 5 seconds (500 steps of 10 ms) for the first caption, and as long
  // again for the loop to end by itself.
  std::thread driver([&] {
    for (int i = 0; i < 500 && !ended; ++i) {
      if (WindowText(wnd) == L"A.png - Glintbox") {
        sawFirst = true;
        // The path goes first: by the time the loop sees the command, B.txt is already set,
        // whether or not a poll falls between the two orders.
        FHost->Order("set thispath C:\\texts\\B.txt");
        FHost->Order("command s");
        break;
      }
      Sleep(10);
    }
    for (int i = 0; i < 500 && !ended; ++i) Sleep(10);
    if (!ended) PostMessageW(wnd, WM_CLOSE, 0, 0);  // never leave the loop running
  });
  Application->Run();
  // Tells the driver to stop waiting. It must be joined before this function returns, because it
  // holds references to the locals, and destroying a std::thread that is still joinable terminates
  // the process.
  ended = true;
  driver.join();

  EXPECT_TRUE(sawFirst);
  EXPECT_EQ(Caption(), L"B.txt - Glintbox");
  EXPECT_EQ(Tab(), L"B.txt");
  EXPECT_EQ(WindowText(frmMain->tbcPreview.Handle()), L"B.txt");
  // Leaving the polling loop has to undo what entering it did: Autorefresh is unchecked again and
  // Refresh can be used.
  EXPECT_FALSE(frmMain->actAutorefresh.Checked());
  EXPECT_TRUE(frmMain->actRefresh.Enabled());
  EXPECT_FALSE(modMain->tmrStart.Enabled());
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(FReported.empty());
}

// A message for the window ends the polling loop's sleep: the user's keys and clicks, and
// other programs' messages, are answered at once rather than at the next poll. Twenty round
// trips that each waited out the sleep would take about two seconds.
TEST_F(TMainForm, TheWindowAnswersInsideThePollingLoopWithoutWaitingForThePoll) {
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  CreateDataModule(true);
  const HWND wnd = frmMain->Handle();
  std::atomic<bool> ended{false};
  // Stays at -1 if the driver never gets as far as measuring, which the check for at least 0 below
  // would show.
  std::atomic<double> roundTripsMs{-1};
  std::thread driver([&] {
    for (int i = 0; i < 500 && !ended && WindowText(wnd) != L"A.png - Glintbox"; ++i) Sleep(10);
    Sleep(300);  // the loop asleep, nothing changing
    // WM_NULL asks nothing of the window, so each round trip measures just how soon the loop picks
    // a message up. The limit of 5000 ms keeps a stuck loop from holding the driver for good.
    const ULONGLONG start = GetTickCount64();
    DWORD_PTR result = 0;
    for (int i = 0; i < 20 && !ended; ++i)
      SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
    roundTripsMs = static_cast<double>(GetTickCount64() - start);
    if (!ended) PostMessageW(wnd, WM_CLOSE, 0, 0);
  });
  Application->Run();
  ended = true;
  driver.join();

  EXPECT_EQ(Caption(), L"A.png - Glintbox");
  EXPECT_GE(roundTripsMs, 0);
  // Twenty trips in 1000 ms allow 50 ms each, about half of what waiting for the next poll would
  // cost, which leaves room for a slow machine without hiding a missed wake-up.
  EXPECT_LT(roundTripsMs, 1000) << "20 messages sent into the polling loop";
  EXPECT_TRUE(FReported.empty());
}

// Without a host the start fails and leaves Autorefresh checked and Refresh disabled. The first
// execution therefore just unchecks the action and enables Refresh again; the second checks it and
// starts a new search.
TEST_F(TMainForm, FailedStartOfPollingIsReportedAndRecoversByExecutingAutorefreshTwice) {
  CreateDataModule(true);
  ASSERT_TRUE(PumpUntil([&] { return !FReported.empty(); }));
  // Goes on pumping after the first report, so that a timer that fired again would add a second
  // entry to the list compared next.
  PumpFor(600);
  ASSERT_EQ(FReported, std::vector<std::wstring>{SNoSentinel}) << "the timer fires once";
  EXPECT_FALSE(modMain->tmrStart.Enabled());
  EXPECT_TRUE(frmMain->actAutorefresh.Checked());
  EXPECT_FALSE(frmMain->actRefresh.Enabled());

  frmMain->actAutorefresh.Execute();
  EXPECT_FALSE(frmMain->actAutorefresh.Checked());
  EXPECT_TRUE(frmMain->actRefresh.Enabled());
  EXPECT_EQ(FReported.size(), 1u);

  // A host appears; the next execution searches again and polls until the user
  // executes Autorefresh once more, from inside the loop.
  StartHost();
  Order("highlight C:\\pictures\\A.png");
  // The execution at the end does not return while polling lasts, so the user's second click has
  // to come from a timer that the polling loop itself dispatches.
  TTimer user(nullptr);
  user.SetInterval(50);
  // Should the caption never arrive, the timer stops the loop after 5 seconds all the same, and
  // the caption check after it reports the failure.
  const ULONGLONG giveUp = GetTickCount64() + 5000;
  user.SetOnTimer([&](TObject*) {
    if (Caption() == L"A.png - Glintbox" || GetTickCount64() > giveUp) {
      // Switched off before the nested execution: another tick would toggle Autorefresh once more
      // and could start polling again.
      user.SetEnabled(false);
      EXPECT_FALSE(frmMain->actRefresh.Enabled()) << "Refresh is off while polling";
      frmMain->actAutorefresh.Execute();
      EXPECT_TRUE(frmMain->actRefresh.Enabled()) << "the nested run re-enables Refresh";
    }
  });
  // Returns once the nested execution has unchecked the action. The count of reports is still 1
  // afterwards, so the second start raised no error of its own.
  frmMain->actAutorefresh.Execute();
  EXPECT_EQ(Caption(), L"A.png - Glintbox");
  EXPECT_FALSE(frmMain->actAutorefresh.Checked());
  EXPECT_TRUE(frmMain->actRefresh.Enabled());
  EXPECT_EQ(FReported.size(), 1u);
}

TEST_F(TMainForm, ActivateZTreeWinAlternatesTheForeground) {
  // Update works out Enabled without executing the action. After the refresh below, the action is
  // expected to be enabled without such a call.
  frmMain->actActivateZTreeWin.Update();
  EXPECT_FALSE(frmMain->actActivateZTreeWin.Enabled()) << "no sentinel open yet";

  StartHost();
  Order("highlight C:\\pictures\\A.png");
  frmMain->actRefresh.Execute();
  EXPECT_TRUE(frmMain->actActivateZTreeWin.Enabled());
  const HWND self = frmMain->Handle();
  SetForegroundWindow(self);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == self; }));

  // Each execution goes to the window that is not in front: host, own window, host. Every switch
  // is awaited before the next execution, since it arrives late and the following one starts from
  // where it ended.
  frmMain->actActivateZTreeWin.Execute();
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == HostWindow(); }));
  frmMain->actActivateZTreeWin.Execute();
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == self; }));
  frmMain->actActivateZTreeWin.Execute();
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == HostWindow(); }));

  // A handle that names no window: nothing happens, nothing is reported.
  Order("set hwnd 0x7FFFFFF0");
  Order("bump");
  frmMain->actRefresh.Execute();
  frmMain->actActivateZTreeWin.Execute();
  // Gives a late switch of the foreground time to show before the test concludes that none came.
  PumpFor(100);
  EXPECT_EQ(GetForegroundWindow(), HostWindow());
  EXPECT_TRUE(FReported.empty());
}

// Going from 96 to 144 dpi scales by 1.5, and halves round up: the bar goes from 33 to 50 (49.5),
// the error panel from 41 to 62 (61.5), and the images from 16 to 24.
TEST_F(TMainForm, SizesFollowTheWindowDpi) {
  CreateDataModule(false);
  frmMain->pnlError.Show();
  EXPECT_EQ(frmMain->clbrMain.Height(), 33);
  EXPECT_EQ(frmMain->pnlError.Height(), 41);
  EXPECT_EQ(frmMain->ClientWidth(), 660);
  EXPECT_EQ(frmMain->ClientHeight(), 382);
  auto imageSize = [] {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(
                              SendMessageW(frmMain->acttbMain.Handle(), TB_GETIMAGELIST, 0, 0)),
                          &cx, &cy);
    return cx;
  };
  EXPECT_EQ(imageSize(), 16);

  RECT r;
  GetWindowRect(frmMain->Handle(), &r);
  // Windows passes a suggested window rectangle with WM_DPICHANGED, so the test makes one that is
  // half as large again. The message is sent, not posted: r must still exist when the pointer is
  // read, and the sizes are checked right after.
  r.right = r.left + (r.right - r.left) * 3 / 2;
  r.bottom = r.top + (r.bottom - r.top) * 3 / 2;
  SendMessageW(frmMain->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(frmMain->clbrMain.Height(), 50);
  EXPECT_EQ(frmMain->pnlError.Height(), 62);
  EXPECT_EQ(imageSize(), 24);
  LOGFONTW font{};
  GetObjectW(frmMain->FontHandle(), sizeof font, &font);
  // A negative lfHeight gives the height of the characters rather than of the whole cell.
  EXPECT_EQ(font.lfHeight, -17);
  EXPECT_STREQ(font.lfFaceName, L"Tahoma");
}

TEST_F(TMainForm, ImagesArePaintedWithAlpha) {
  CreateDataModule(false);
  TImageList& images = modMain->imlMain;
  ASSERT_EQ(images.Count(), 4);
  const HIMAGELIST list = images.HandleForPPI(96);
  for (int i = 0; i < 4; ++i) {
    IMAGEINFO info{};
    ASSERT_TRUE(ImageList_GetImageInfo(list, i, &info));
    BITMAP bm{};
    GetObjectW(info.hbmImage, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(info.rcImage.right - info.rcImage.left, 16);
    // Copy the image's pixels out and look at its alpha.
    HICON icon = ImageList_GetIcon(list, i, ILD_NORMAL);
    ASSERT_NE(icon, nullptr);
    TIconHandle owner(icon);
    // GetIconInfo creates both bitmaps anew and leaves them to the caller, so each goes into an
    // owner at once.
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    TGdiObject color(ii.hbmColor), mask(ii.hbmMask);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 16;
    // A negative height asks for the rows from top to bottom. With 32 bits a pixel the rows need
    // no padding, so 16 rows of 16 fill the 256 entries exactly.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    uint32_t pixels[256];
    TWindowDC screen(nullptr);
    ASSERT_EQ(GetDIBits(screen.Get(), static_cast<HBITMAP>(color.Get()), 0, 16, pixels, &bi,
                        DIB_RGB_COLORS),
              16);
    // The top byte of a pixel is its alpha. An image that had lost its alpha would read the same
    // everywhere, all 0 or all 255, and so fail one of the two counts.
    int transparent = 0, opaque = 0;
    for (uint32_t p : pixels) {
      if ((p >> 24) == 0) ++transparent;
      if ((p >> 24) == 0xFF) ++opaque;
    }
    EXPECT_GT(transparent, 10) << "image " << i;
    EXPECT_GT(opaque, 20) << "image " << i;
  }
}

// The dialog is driven as a user would. (Wine checks that the file exists before it adds
// the default extension, so a name typed without ".wlx" cannot be tried here.)
TEST_F(TMainForm, LoadPluginShowsItsDialogAndAcceptsTheChosenFile) {
  // 64-bit plugins come as "*.wlx64": the first filter lists them beside "*.wlx".
  const std::wstring plugin = FSandbox.Temp() + L"viewer.wlx64";
  WriteWholeFile(plugin, "MZ");
  std::wstring accepted;
  int accepts = 0;
  // The test's own handler is put on the action, so the two-byte file is chosen but not loaded as
  // a plugin.
  frmMain->actFileLoadPlugin.OnAccept = [&](TObject*) {
    ++accepts;
    accepted = frmMain->actFileLoadPlugin.Dialog().FileName;
  };
  const HWND owner = frmMain->Handle();
  std::atomic<HWND> dialogOwner{nullptr};
  // Needs no atomic, because it is read after the join.
  std::wstring firstFilter;
  const DWORD thread = GetCurrentThreadId();
  // The dialog is modal and keeps this thread inside Execute, so another thread finds it by its
  // class, #32770 for standard dialogs, and its title, for at least 10 seconds.
  std::thread user([&] {
    HWND dialog = nullptr;
    for (int i = 0; i < 1000 && !dialog; ++i) {
      Sleep(10);
      dialog = FindWindowW(L"#32770", L"Select lister plugin");
    }
    if (dialog) {
      dialogOwner = GetWindow(dialog, GW_OWNER);
      // The file type box (cmb1) and its first entry.
      const HWND types = GetDlgItem(dialog, 0x470);
      const LRESULT chosen = SendMessageW(types, CB_GETCURSEL, 0, 0);
      wchar_t text[128] = L"";
      // CB_GETLBTEXT writes without knowing the size of the buffer, so the length is asked for
      // first; below 128 there is room for the final zero. With nothing selected the index is
      // negative and the text stays empty.
      if (chosen >= 0 && SendMessageW(types, CB_GETLBTEXTLEN, chosen, 0) < 128)
        SendMessageW(types, CB_GETLBTEXT, chosen, reinterpret_cast<LPARAM>(text));
      firstFilter = text;
      const std::wstring typed = FSandbox.Temp() + L"viewer.wlx64";
      // The file name box: a combo box (cmb13) in the explorer-style dialog.
      SetDlgItemTextW(dialog, 0x47C, typed.c_str());
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    // Whatever is still open after a while is cancelled, so that the test cannot hang.
    for (int i = 0; i < 300 && IsWindow(dialog); ++i) Sleep(10);
    // Message boxes have the dialog class too, so each pass cancels every such window of the main
    // thread, and passes repeat until one finds none. The callback captures nothing, as a C
    // callback requires, and gets the flag through its LPARAM.
    for (int i = 0; i < 100; ++i) {
      bool open = false;
      EnumThreadWindows(
          thread,
          [](HWND wnd, LPARAM found) {
            wchar_t name[16];
            if (GetClassNameW(wnd, name, 16) && std::wstring(name) == L"#32770") {
              PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
              *reinterpret_cast<bool*>(found) = true;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&open));
      if (!open) break;
      Sleep(50);
    }
  });
  // Saved before the dialog runs, so that the working directory can be put back for whatever
  // follows.
  wchar_t directory[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, directory);
  SetForegroundWindow(owner);
  frmMain->actFileLoadPlugin.Execute();
  user.join();
  SetCurrentDirectoryW(directory);  // the dialog moved it into the sandbox
  EXPECT_EQ(dialogOwner.load(), owner);
  EXPECT_EQ(firstFilter, L"Lister plugins (*.wlx64;*.wlx)");
  EXPECT_EQ(accepts, 1);
  EXPECT_TRUE(SameFileName(accepted, plugin)) << Utf16ToUtf8(accepted);
}

// Other programs capture the window with PrintWindow: the children must be in it.
TEST_F(TMainForm, PrintWindowCapturesTheChildren) {
  frmMain->pnlError.SetColor(clRed);
  frmMain->pnlError.Show();
  PumpFor(50);
  const HWND wnd = frmMain->Handle();
  RECT window, panel;
  GetWindowRect(wnd, &window);
  GetWindowRect(frmMain->pnlError.Handle(), &panel);
  TWindowDC screen(nullptr);
  TMemDC dc(CreateCompatibleDC(screen.Get()));
  TGdiObject bitmap(
      CreateCompatibleBitmap(screen.Get(), window.right - window.left, window.bottom - window.top));
  const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
  ASSERT_TRUE(PrintWindow(wnd, dc.Get(), 0));
  // PrintWindow draws the window from the bitmap's origin, so screen coordinates become bitmap
  // coordinates by subtracting the window's corner. The sample is taken halfway across the panel,
  // 5 pixels below its top.
  const COLORREF inPanel =
      GetPixel(dc.Get(), (panel.left + panel.right) / 2 - window.left, panel.top + 5 - window.top);
  // A bitmap should not be deleted while it is selected into a device context, so the old one goes
  // back in first.
  SelectObject(dc.Get(), old);
  EXPECT_EQ(inPanel, RGB(255, 0, 0));
}

}  // namespace
}  // namespace glint::testing
