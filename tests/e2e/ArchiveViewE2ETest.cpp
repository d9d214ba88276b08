// Glintbox.exe's archive listing seen from another process: the rows and the summary of a
// zip and a tar.gz, and a big tar.gz whose listing the next highlight leaves at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/F_Main.h"
#include "e2e/E2EFixture.h"
#include "preview/FixtureRegistration.h"
#include "views/ArchiveView.h"

namespace glint::e2e {
namespace {

using TArchiveViewProcess = TEndToEnd;

std::string ArchivePath(const std::string& name) {
  return std::string(GLINTBOX_TEST_ARCHIVES) + "\\" + name;
}

HWND ViewerOf(HWND main) { return ChildById(ChildById(main, idTbcPreview), idTxvText); }

TEST_F(TArchiveViewProcess, ZipAndTarGzListTheirRowsUnderTheirSummary) {
  struct TCase {
    const char* Name;
    const wchar_t* Summary;
  } cases[] = {{"plain.zip", L"zip: 3 files in 1 folder, 4.1 KB, packed 942 bytes"},
               {"plain.tar.gz", L"tar.gz: 3 files in 1 folder, 4.1 KB, packed 538 bytes"}};
  standin::THostStandIn& host = StartHost(ArchivePath(cases[0].Name));
  TGlintbox& app = StartGlintbox();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Highlight(host, ArchivePath(c.Name));
    ASSERT_TRUE(app.WaitForCaption(CaptionFor(Utf8ToUtf16(c.Name)), 10000)) << app.Describe();
    HWND list = nullptr, summary = nullptr;
    // The caption can change before the listing is complete. Only the final summary text shows
    // that the rows can be counted; counting earlier could find fewer than four.
    ASSERT_TRUE(WaitUntil(
        [&] {
          const HWND viewer = ViewerOf(app.MainWindow());
          list = viewer ? GetDlgItem(viewer, kArchiveListId) : nullptr;
          summary = viewer ? GetDlgItem(viewer, kArchiveSummaryId) : nullptr;
          return list && IsWindowVisible(list) && ControlText(summary) == c.Summary;
        },
        10000))
        << app.Describe() << " summary: " << (summary ? Utf16ToUtf8(ControlText(summary)) : "");
    // Three files and the folder docs/ make four rows.
    ASSERT_EQ(app.ListViewRowCount(list), 4);
    EXPECT_EQ(app.ListViewText(list, 0, 0), L"docs/");
    EXPECT_EQ(app.ListViewText(list, 1, 0), L"docs/readme.txt");
    EXPECT_EQ(app.ListViewText(list, 1, 1), L"1,234");
    EXPECT_EQ(app.ListViewText(list, 3, 0), L"empty.txt");
    EXPECT_EQ(app.ListViewText(list, 3, 1), L"0");
  }
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
}

TEST_F(TArchiveViewProcess, ABigTarGzStreamsInAndTheNextHighlightIsFollowedAtOnce) {
  standin::THostStandIn& host = StartHost(ArchivePath("many.tar.gz"));
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"many.tar.gz"), 10000)) << app.Describe();
  HWND list = nullptr, summary = nullptr;
  int rows = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const HWND viewer = ViewerOf(app.MainWindow());
        list = viewer ? GetDlgItem(viewer, kArchiveListId) : nullptr;
        summary = viewer ? GetDlgItem(viewer, kArchiveSummaryId) : nullptr;
        // Keeps the count from the very poll that first saw rows; asking again later could give a
        // larger number.
        return list && (rows = app.ListViewRowCount(list)) > 0;
      },
      10000, 5));
  // Has to be read at once: when the listing is done, the "(listing...)" looked for below is gone.
  const std::wstring growing = ControlText(summary);
  E2E_FIGURE("first rows read from outside: %d, summary \"%s\"", rows,
             Utf16ToUtf8(growing).c_str());
  EXPECT_LT(rows, 100000) << "the rows came all at once, not while the listing went on";
  EXPECT_NE(growing.find(L"(listing...)"), std::wstring::npos) << Utf16ToUtf8(growing);

  const std::wstring next = testing::MakeFile(L"next.txt", "the next file\n");
  TStopwatch watch;
  Highlight(host, Utf16ToUtf8(next));
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"next.txt"), 5000)) << app.Describe();
  E2E_FIGURE("next caption during the listing: %.0f ms", watch.ElapsedMs());
  // This is still the handle of the old list. IsWindowVisible gives false for a hidden window and
  // for one already destroyed, so either way of leaving passes.
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(list); }, 5000));
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
}

}  // namespace
}  // namespace glint::e2e
