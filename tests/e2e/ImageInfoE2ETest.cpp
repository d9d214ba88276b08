// Glintbox.exe beside the stand-in: the host's "^I" opens the Image Info window, whose rows
// follow each later highlight (a GIF, a PNG with text, a file that is no picture), read from
// the other process as the user sees them.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/F_Main.h"
#include "e2e/E2EFixture.h"
#include "info/F_ImageInfo.h"
#include "platform/TextConv.h"

namespace glint::e2e {
namespace {

using TImageInfoProcess = TEndToEnd;

std::wstring TestPicture(const std::wstring& name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + name;
}

// The list's rows as label and value, each label once (header rows, where the list view
// shows groups as rows, have no value). The program answers such messages only between its
// polls: all rows are asked for at once, one thread a row.
std::map<std::wstring, std::wstring> Rows(const TGlintbox& app, HWND list) {
  std::vector<std::future<std::pair<std::wstring, std::wstring>>> rows;
  for (int row = 0; row < app.ListViewRowCount(list); ++row)
    rows.push_back(std::async(std::launch::async, [&app, list, row] {
      return std::make_pair(app.ListViewText(list, row, 0), app.ListViewText(list, row, 1));
    }));
  std::map<std::wstring, std::wstring> shown;
  for (auto& row : rows) shown.insert(row.get());
  return shown;
}

TEST_F(TImageInfoProcess, OpensOnTheRemoteCommandAndFollowsEachHighlight) {
  const std::wstring gif = TestPicture(L"three.gif");
  standin::THostStandIn& host = StartHost(Utf16ToUtf8(gif));
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForMainWindow());
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"three.gif"))) << app.Describe();
  // Hidden until asked for: its window is not even made before.
  const HWND before = app.TopLevelWindow(kImageInfoWindowClass);
  EXPECT_FALSE(before && IsWindowVisible(before));

  host.OrderSequence("command I");
  HWND info = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        info = app.TopLevelWindow(kImageInfoWindowClass);
        return info && IsWindowVisible(info);
      },
      5000))
      << app.Describe();
  EXPECT_EQ(CaptionOf(info), L"Image Info");
  EXPECT_TRUE(GetWindowLongPtrW(info, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  const HWND list = ChildById(info, idLvwImageInfo);
  ASSERT_TRUE(list);
  const HWND bar = ChildById(app.MainWindow(), idActtbToolwindows);
  ASSERT_TRUE(bar);
  const std::optional<BYTE> button = app.ButtonState(bar, TActionToolBar::CommandId(1));
  ASSERT_TRUE(button);
  EXPECT_TRUE(*button & TBSTATE_CHECKED) << "the Image Info button shows the window open";

  // Where the list view has no groups of its own, the file's group shows as a header row.
  DWORD_PTR groupsShown = 0;
  SendMessageTimeoutW(list, LVM_ISGROUPVIEWENABLED, 0, 0, SMTO_ABORTIFHUNG, 5000, &groupsShown);
  const int pathRow = groupsShown ? 0 : 1;

  const std::wstring text = FSandbox.Base() + L"notes.txt";
  testing::WriteWholeFile(text, "no picture\r\n");
  struct TStep {
    std::wstring Path;
    std::map<std::wstring, std::wstring> Rows;
  };
  const TStep steps[] = {
      {gif,
       {{L"Shown by", L"Picture"},
        {L"Format", L"GIF Decoder"},
        {L"Frames", L"3"},
        {L"Drawn at", L"30 \u00D7 20 (100 %)"}}},
      {TestPicture(L"text.png"),
       {{L"Shown by", L"Picture"}, {L"Format", L"PNG Decoder"}, {L"Title", L"A test picture"}}},
      {text,
       {{L"Shown by", L"Glintbox's text view"},
        {L"Size", L"12 bytes"},
        {L"Encoding", L"UTF-8 (no mark; plain ASCII)"}}},
  };
  for (const TStep& step : steps) {
    if (step.Path != gif) Highlight(host, Utf16ToUtf8(step.Path));
    // The path is the first row of the first group: read that until it changes, then all.
    EXPECT_TRUE(WaitUntil([&] { return app.ListViewText(list, pathRow, 1) == step.Path; }, 5000))
        << Utf16ToUtf8(step.Path) << ": " << app.Describe();
    // Our own viewer's rows come when its reading is done, a picture's when it is decoded;
    // the list is read row by row, so a read that spans a refill is read again.
    std::map<std::wstring, std::wstring> rows;
    WaitUntil(
        [&] {
          rows = Rows(app, list);
          return std::all_of(step.Rows.begin(), step.Rows.end(),
                             [&rows](const auto& row) { return rows[row.first] == row.second; });
        },
        5000, 20);
    for (const auto& [label, value] : step.Rows)
      EXPECT_EQ(rows[label], value) << Utf16ToUtf8(step.Path) << ", " << Utf16ToUtf8(label);
    EXPECT_EQ(rows.count(L"Format"), step.Path == text ? 0u : 1u) << Utf16ToUtf8(step.Path);
  }

  host.OrderSequence("command I");
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(info); }, 5000)) << "I again hides it";
  EXPECT_TRUE(app.Running());
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
}

}  // namespace
}  // namespace glint::e2e
