// Glintbox.exe beside the stand-in: the host's "^S" opens the info window, whose rows follow
// each later highlight, read from the other process.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/E2EFixture.h"
#include "info/F_Sentinel.h"

namespace glint::e2e {
namespace {

using TInfoWindowProcess = TEndToEnd;

TEST_F(TInfoWindowProcess, OpensOnTheRemoteCommandAndFollowsEachHighlight) {
  standin::THostStandIn& host = StartHost("C:\\start\\first.txt");
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForMainWindow());
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"first.txt"))) << app.Describe();
  // Hidden until asked for: its window is not even made before.
  const HWND before = app.TopLevelWindow(kInfoSentinelWindowClass);
  EXPECT_FALSE(before && IsWindowVisible(before));

  host.OrderSequence("command S");
  HWND info = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        info = app.TopLevelWindow(kInfoSentinelWindowClass);
        return info && IsWindowVisible(info);
      },
      5000))
      << app.Describe();
  EXPECT_EQ(CaptionOf(info), L"Sentinel Info");
  const auto exStyle = GetWindowLongPtrW(info, GWL_EXSTYLE);
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  // Wine keeps topmost and alpha without drawing them: they are read through the API.
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  ASSERT_TRUE(exStyle & WS_EX_LAYERED);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(info, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 192);
  EXPECT_TRUE(flags & LWA_ALPHA);
  EXPECT_NE(GetForegroundWindow(), info) << "it takes no activation when it shows";
  RECT r{}, work{};
  GetWindowRect(info, &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right &&
              r.bottom <= work.bottom)
      << "inside the work area";

  const HWND list = ChildById(info, idLvwFields);
  ASSERT_TRUE(list);
  // Where the list view has no groups of its own, the file's group shows as a header row.
  DWORD_PTR groupsShown = 0;
  SendMessageTimeoutW(list, LVM_ISGROUPVIEWENABLED, 0, 0, SMTO_ABORTIFHUNG, 5000, &groupsShown);
  const int first = groupsShown ? 0 : 1;
  ASSERT_EQ(app.ListViewRowCount(list), first + 16);
  if (!groupsShown) {
    EXPECT_EQ(app.ListViewText(list, 0, 0), host.Info().Sentinel);
  }
  EXPECT_EQ(app.ListViewText(list, first + 15, 0), L"Reader");
  EXPECT_EQ(app.ListViewText(list, first + 15, 2), L"woken by changes");
  const int thisPath = first + 10;
  EXPECT_EQ(app.ListViewText(list, thisPath, 0), L"This path");
  EXPECT_EQ(app.ListViewText(list, thisPath, 1), L"(18)");
  EXPECT_EQ(app.ListViewText(list, thisPath, 2), L"C:\\start\\first.txt");

  std::vector<double> latencies;
  for (const char* name : {"cat.jpg", "notes.txt", "photo.png", "sheet.xlsx", "movie.mkv"}) {
    const std::string path = std::string("C:\\pictures\\") + name;
    const std::wstring wide(path.begin(), path.end());
    Sleep(30 + static_cast<DWORD>(latencies.size() * 41 % 120));
    TStopwatch sinceOrder;
    Highlight(host, path);
    EXPECT_TRUE(WaitUntil([&] { return app.ListViewText(list, thisPath, 2) == wide; }, 5000))
        << path << ": " << app.Describe();
    latencies.push_back(sinceOrder.ElapsedMs());
  }
  std::sort(latencies.begin(), latencies.end());
  E2E_FIGURE("highlight to the info window's rows over %zu changes: median %.0f ms, worst %.0f ms",
             latencies.size(), latencies[latencies.size() / 2], latencies.back());
  // One poll interval (100 ms), the update and the wait of the reading message; generous
  // for a loaded machine.
  EXPECT_LE(latencies.back(), 2000.0);

  host.OrderSequence("command S");
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(info); }, 5000)) << "S again hides it";
  EXPECT_TRUE(app.Running());
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
}

}  // namespace
}  // namespace glint::e2e
