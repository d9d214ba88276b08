// Glintbox.exe and host stand-ins as separate processes: start-up without a host, following
// the highlight, the remote close, and shortcuts typed while the polling loop runs.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "e2e/E2EFixture.h"

namespace glint::e2e {
namespace {

constexpr wchar_t kNoSentinelText[] =
    L"No zbar.dat sentinel file found! Are any ZTreeWin instances running with /ZB?";

// A message box keeps its text in a child control, so the children are searched for the exact
// text; with no children the result is false.
bool HasChildWithText(HWND dialog, const std::wstring& text) {
  const std::vector<HWND> children = Children(dialog);
  return std::any_of(children.begin(), children.end(),
                     [&](HWND child) { return ControlText(child) == text; });
}

using TGlintboxProcess = TEndToEnd;

TEST_F(TGlintboxProcess, WithoutAHostReportsTheMissingSentinelAfterTheWindowShows) {
  TGlintbox& app = StartGlintbox();
  const HWND window = app.WaitForMainWindow();
  TStopwatch sinceWindow;
  ASSERT_TRUE(window) << "no main window";

  ASSERT_TRUE(WaitUntil([&] { return !app.Dialogs().empty(); }, 10000)) << "no message box";
  const double delayMs = sinceWindow.ElapsedMs();
  E2E_FIGURE("message box %.0f ms after the main window showed", delayMs);
  // The start timer waits a quarter of a second; the bounds only catch "at once" and "never".
  EXPECT_GE(delayMs, 100.0);
  EXPECT_LE(delayMs, 3000.0);

  const std::vector<HWND> boxes = app.Dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(CaptionOf(boxes[0]), L"Glintbox");
  EXPECT_TRUE(HasChildWithText(boxes[0], kNoSentinelText)) << app.Describe();

  // IDOK in a WM_COMMAND has the effect of pressing OK. It is posted, so the test does not wait
  // inside the box's process.
  PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitUntil([&] { return app.Dialogs().empty(); }, 5000)) << "the box stays";
  // The program goes on without a host; nothing reports the failure a second time.
  Sleep(500);
  EXPECT_TRUE(app.Running());
  EXPECT_TRUE(app.Dialogs().empty());
  EXPECT_EQ(app.MainWindow(), window);
  EXPECT_EQ(CaptionOf(window), L"Glintbox");

  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(app.WaitForExit(5000)) << "closing the window did not end the program";
  EXPECT_EQ(app.ExitCode(), 0u);
}

TEST_F(TGlintboxProcess, FollowsTheHighlightInCaptionAndTab) {
  standin::THostStandIn& host = StartHost("C:\\start\\first.txt");
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForMainWindow());
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"first.txt"))) << app.Describe();
  const HWND tab = ChildById(app.MainWindow(), idTbcPreview);
  ASSERT_TRUE(tab);
  EXPECT_EQ(app.TabCaption(tab, 0), L"first.txt");

  struct TCase {
    const char* Path;  // UTF-8, as ZTreeWin writes it
    const wchar_t* Name;
  };
  // The harder splits are a name in several scripts, one with two dots under a UNC path, and a
  // drive-relative path whose name starts right after the colon.
  const TCase cases[] = {
      {"C:\\photos\\cat.jpg", L"cat.jpg"},
      {"C:\\Bilder\\\xC3\x86r\xC3\xB8 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC.png",
       L"\u00C6r\u00F8 \u2013 \u6771\u4EAC.png"},
      {"\\\\server\\share\\deep\\folder\\notes.final.txt", L"notes.final.txt"},
      {"D:no-folder.bin", L"no-folder.bin"},
  };
  std::vector<double> latencies;
  // Five rounds of four cases give 20 changes. The pause before each moves on by 53 modulo 130, on
  // top of 20 ms, so it runs 20, 73, 126, 49 and does not repeat within the 20.
  for (int round = 0; round < 5; ++round) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Path);
      // Changes land at different moments of the poll, not only right after an update.
      Sleep(20 + static_cast<DWORD>(latencies.size() * 53 % 130));
      TStopwatch sinceOrder;
      Highlight(host, c.Path);
      // Neighbouring cases differ in name, also from the last of a round to the first of the next,
      // so the caption awaited cannot be the one left from the previous change.
      ASSERT_TRUE(app.WaitForCaption(CaptionFor(c.Name), 5000)) << app.Describe();
      latencies.push_back(sinceOrder.ElapsedMs());
      EXPECT_EQ(app.TabCaption(tab, 0), c.Name);
    }
  }
  std::sort(latencies.begin(), latencies.end());
  // With 20 sorted values, index 10 is the upper of the two middle ones.
  const double median = latencies[latencies.size() / 2], worst = latencies.back();
  E2E_FIGURE("highlight to caption over %zu changes: median %.0f ms, worst %.0f ms",
             latencies.size(), median, worst);
  // One poll interval (100 ms) plus the update; generous for a loaded machine.
  EXPECT_LE(worst, 2000.0);
  EXPECT_TRUE(app.Running());
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
}

TEST_F(TGlintboxProcess, RemoteCloseEndsTheProgramUnlessItIsTheFirstPamphlet) {
  standin::THostStandIn& host = StartHost("C:\\start\\closing.txt");
  host.OrderSequence("command s");
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForMainWindow());
  // The pamphlet that was there before the program started is no command.
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"closing.txt"))) << app.Describe();
  Sleep(500);
  ASSERT_TRUE(app.Running()) << "the first pamphlet was taken as a command";
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();

  TStopwatch sinceOrder;
  // The same order as before the start, but now its pamphlet is newer than the first one the
  // program read, so it counts as a command.
  host.OrderSequence("command s");
  ASSERT_TRUE(app.WaitForExit(5000)) << "\"^s\" did not end the program";
  E2E_FIGURE("\"^s\" to process exit: %.0f ms", sinceOrder.ElapsedMs());
  EXPECT_EQ(app.ExitCode(), 0u);
}

std::string RectText(const RECT& r) {
  char text[64];
  std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
  return text;
}

bool IsFullScreen(HWND wnd) {
  const LONG_PTR style = GetWindowLongPtrW(wnd, GWL_STYLE);
  const LONG_PTR exStyle = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
  return (style & WS_CAPTION) == 0 && (style & WS_THICKFRAME) == 0 && IsZoomed(wnd) &&
         (exStyle & WS_EX_TOPMOST) && !IsWindowVisible(ChildById(wnd, idClbrMain));
}

// Not the opposite of IsFullScreen: a window halfway through the switch, or a minimised one,
// satisfies neither, so waiting for either means waiting for the finished state.
bool IsNormalFramed(HWND wnd) {
  const LONG_PTR style = GetWindowLongPtrW(wnd, GWL_STYLE);
  const LONG_PTR exStyle = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
  // WS_CAPTION is two bits, so it must be compared with the full mask: a plain border alone would
  // pass a test for non-zero.
  return (style & WS_CAPTION) == WS_CAPTION && (style & WS_THICKFRAME) && !IsZoomed(wnd) &&
         !IsIconic(wnd) && !(exStyle & WS_EX_TOPMOST) &&
         IsWindowVisible(ChildById(wnd, idClbrMain));
}

TEST_F(TGlintboxProcess, ShortcutsReachTheirActionsWhilePolling) {
  standin::THostStandIn& host = StartHost("C:\\start\\keys.txt");
  TGlintbox& app = StartGlintbox();
  const HWND window = app.WaitForMainWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"keys.txt"))) << app.Describe();  // polling
  // The keys go to whatever window has the foreground, so it has to be Glintbox before any
  // PressKeys.
  ASSERT_TRUE(BringToFront(window)) << "Glintbox did not come to the foreground";
  ASSERT_TRUE(IsNormalFramed(window));
  RECT before{};
  GetWindowRect(window, &before);

  const HWND bar = ChildById(window, idActtbMain);
  ASSERT_TRUE(bar);
  const int refreshButton = TActionToolBar::CommandId(0);
  const int autorefreshButton = TActionToolBar::CommandId(1);
  // An unreadable button fails both checks: 0xFF has the enabled bit set, and the 0 used below
  // lacks the checked bit.
  ASSERT_EQ(app.ButtonState(bar, refreshButton).value_or(0xFF) & TBSTATE_ENABLED, 0)
      << "Refresh is enabled while Autorefresh is on";
  EXPECT_TRUE(app.ButtonState(bar, autorefreshButton).value_or(0) & TBSTATE_CHECKED);

  // F5 goes first: full screen arriving after it shows that the key was handled, and
  // that it stopped nothing.
  PressKeys({VK_F5});
  PressKeys({VK_CONTROL, VK_SHIFT, 'F'});
  EXPECT_TRUE(WaitUntil([&] { return IsFullScreen(window); }, 3000)) << "no full screen";
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
  EXPECT_EQ(app.ButtonState(bar, refreshButton).value_or(0xFF) & TBSTATE_ENABLED, 0);

  ASSERT_TRUE(BringToFront(window));
  PressKeys({VK_CONTROL, VK_SHIFT, 'F'});
  EXPECT_TRUE(WaitUntil([&] { return IsNormalFramed(window); }, 3000)) << "still full screen";
  // The frame comes back first; the place follows.
  RECT after{};
  // Each poll fills the rectangle again, so on failure the message shows the last place seen.
  EXPECT_TRUE(WaitUntil(
      [&] {
        GetWindowRect(window, &after);
        return EqualRect(&before, &after) != FALSE;
      },
      3000))
      << "the window did not come back to its place: " << RectText(before) << " became "
      << RectText(after);

  // The loop still follows the host.
  Highlight(host, "C:\\start\\after-keys.txt");
  EXPECT_TRUE(app.WaitForCaption(CaptionFor(L"after-keys.txt"))) << app.Describe();
  EXPECT_TRUE(app.Running());
}

}  // namespace
}  // namespace glint::e2e
