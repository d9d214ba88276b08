// Archives in the main window beside a host stand-in: listed by what the file holds, rows in
// the list while the listing goes on, sorted, copied and found in; a new highlight stops a
// big listing at once; a broken archive says where it broke.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "common/Clipboard.h"
#include "info/ImageInfoRows.h"
#include "platform/TextConv.h"
#include "views/ArchiveView.h"

namespace glint::testing {
namespace {

std::wstring ArchivePath(const std::wstring& name) {
  // The empty wide literal joins the macro's literal at compile time and makes the whole of it
  // wide, so the macro has to expand to a string literal.
  return std::wstring(L"" GLINTBOX_TEST_ARCHIVES) + L"\\" + name;
}

class ArchiveView : public TMainFormFixture {
 protected:
  void SetUp() override {
    TMainFormFixture::SetUp();
    // The forms exist by now; the host has to run before the first Select, because Order fails
    // without one.
    StartHost();
  }

  void Select(const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    // Returns without waiting for the listing, so a test can catch one that is still running.
    // Tests that need the finished view go through Highlight or HighlightStream.
    frmMain->actRefresh.Execute();
  }

  // Highlights the file and waits until its listing has ended.
  void Highlight(const std::wstring& path) {
    Select(path);
    // Archive() is null until the archive view is the current one, hence the check before
    // Listing(). The result of the wait is dropped: after 15 s the test goes on, and its own
    // assertions show what is missing.
    PumpUntil([this] { return Archive() && !Archive()->Listing() && frmMain->txvText.Visible(); },
              15000);
    PumpFor(30);
  }

  // Highlights the file and waits until the reader has handed over all it reads of it.
  void HighlightStream(const std::wstring& path) {
    Select(path);
    PumpUntil(
        [] {
          // A compressed single file ends up in the text view's reader, not in the archive lister,
          // so this waits for the reader to exist and fall idle. PicturePending covers the time
          // before the view is chosen.
          return !frmMain->PicturePending() && frmMain->TextReader() &&
                 !frmMain->TextReader()->Busy() && frmMain->txvText.Visible();
        },
        10000);
    PumpFor(30);
  }

  // Null whenever the text view shows something other than an archive, so a caller that cannot be
  // sure of the mode tests it first.
  TArchiveView* Archive() { return dynamic_cast<TArchiveView*>(frmMain->txvText.CurrentView()); }
  HWND List() { return ChildOf(kArchiveListId); }
  HWND ChildOf(int id) { return GetDlgItem(frmMain->txvText.Handle(), id); }
  // A cell as the list shows it.
  std::wstring Cell(int row, int column) {
    wchar_t text[512] = L"";
    ListView_GetItemText(List(), row, column, text, static_cast<int>(std::size(text)));
    return text;
  }
  // Column 0 from top to bottom as the list shows it, so a comparison checks the order of the rows
  // as well as the names.
  std::vector<std::wstring> Names() {
    std::vector<std::wstring> names;
    const int rows = ListView_GetItemCount(List());
    for (int i = 0; i < rows; ++i) names.push_back(Cell(i, 0));
    return names;
  }
};

TEST_F(ArchiveView, EachArchiveIsListedByWhatItHoldsWithItsSummary) {
  struct TCase {
    const wchar_t* Name;
    std::vector<std::wstring> Names;
    // Only the start of the summary line. The sizes are the unpacked ones: 1,234 bytes of
    // readme.txt, 3,000 of data.bin and 0 of empty.txt make 4,234, and divided by 1,024 that is
    // 4.1 KB.
    const wchar_t* Summary;
  } cases[] = {
      {L"plain.zip",
       {L"docs/", L"docs/readme.txt", L"data.bin", L"empty.txt"},
       L"zip: 3 files in 1 folder, 4.1 KB, packed 942 bytes"},
      {L"plain.tar.gz",
       {L"docs/", L"docs/readme.txt", L"data.bin", L"empty.txt"},
       L"tar.gz: 3 files in 1 folder, 4.1 KB, packed 538 bytes"},
      {L"plain.7z",
       {L"docs/", L"empty.txt", L"data.bin", L"docs/readme.txt"},
       L"7z: 3 files in 1 folder, 4.1 KB"},
      {L"plain.iso", {}, L"iso: 3 files in 1 folder"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    // A copy under a name that says nothing: the content chooses the view.
    const std::wstring copy = FSandbox.Temp() + L"renamed-" + c.Name + L".dat";
    ASSERT_TRUE(CopyFileW(ArchivePath(c.Name).c_str(), copy.c_str(), FALSE));
    Highlight(copy);
    ASSERT_EQ(frmMain->txvText.Mode(), TTextViewMode::tvArchive);
    ASSERT_NE(List(), nullptr);
    EXPECT_TRUE(IsWindowVisible(List()));
    // The ISO case gives no names, so only its mode, its visible list and its summary are checked.
    if (!c.Names.empty()) {
      EXPECT_EQ(Names(), c.Names);
    }
    const std::wstring summary = WindowText(ChildOf(kArchiveSummaryId));
    EXPECT_EQ(summary.substr(0, wcslen(c.Summary)), c.Summary) << Utf16ToUtf8(summary);
    EXPECT_EQ(summary.find(L"listing..."), std::wstring::npos);
  }
  // The zip's cells: size, no packed size (libarchive tells none), a time, the folder mark.
  Highlight(ArchivePath(L"plain.zip"));
  EXPECT_EQ(Cell(1, 1), L"1,234");
  EXPECT_EQ(Cell(1, 2), L"");
  EXPECT_FALSE(Cell(1, 3).empty());
  EXPECT_EQ(Cell(0, 4), L"Folder");
}

TEST_F(ArchiveView, ImageInfoTellsTheListingOnceItHasEnded) {
  frmMain->actViewImageInfo.Execute();
  ASSERT_TRUE(frmImageInfo->Visible());
  Highlight(ArchivePath(L"plain.zip"));
  PumpFor(100);
  const TRows rows = ImageInfoRows(TfrmImageInfo::igViewer);
  const auto value = [&rows](const std::wstring& name) {
    for (const auto& [caption, text] : rows)
      if (caption == name) return text;
    // A missing caption comes back as text that names it, so the failed comparison tells which row
    // was absent.
    return L"(no row " + name + L")";
  };
  EXPECT_EQ(value(L"Shown as"), L"Archive listing");
  EXPECT_EQ(value(L"Format"), L"zip");
  EXPECT_EQ(value(L"Entries"), L"4");
  EXPECT_EQ(value(L"Files"), L"3");
  EXPECT_EQ(value(L"Size of the archive"), L"942 bytes");
}

TEST_F(ArchiveView, SortCopyAndFindWorkOnTheRows) {
  Highlight(ArchivePath(L"plain.zip"));
  ASSERT_NE(Archive(), nullptr);
  // A click on Size's header sorts by size, a second one the other way round.
  NMLISTVIEW click{};
  // The notification that the list would send its parent for a header click, sent by hand;
  // iSubItem 1 is the Size column.
  click.hdr = {List(), static_cast<UINT_PTR>(kArchiveListId), LVN_COLUMNCLICK};
  click.iSubItem = 1;
  SendMessageW(frmMain->txvText.Handle(), WM_NOTIFY, kArchiveListId,
               reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(Names(),
            (std::vector<std::wstring>{L"docs/", L"empty.txt", L"docs/readme.txt", L"data.bin"}));
  SendMessageW(frmMain->txvText.Handle(), WM_NOTIFY, kArchiveListId,
               reinterpret_cast<LPARAM>(&click));
  // Not the first order reversed: 3,000 and 1,234 change places, but docs/ stays ahead of
  // empty.txt in both directions.
  EXPECT_EQ(Names(),
            (std::vector<std::wstring>{L"data.bin", L"docs/readme.txt", L"docs/", L"empty.txt"}));

  // Ctrl+A, Ctrl+C in the list: the rows as tab-separated text, as shown.
  frmMain->ListerCommands.Update();
  // Emptied first, so that text left by an earlier copy cannot pass for this one.
  ClearClipboard();
  PostShortCut(List(), scCtrl | 'A');
  PumpFor(50);
  PostShortCut(List(), scCtrl | 'C');
  PumpFor(50);
  // PostShortCut leaves Ctrl held in the thread's key state; without this the commands below would
  // run with it still down.
  ReleaseModifiers();
  const std::wstring copied = ClipboardText();
  EXPECT_EQ(copied.substr(0, 15), L"data.bin\t3,000\t") << Utf16ToUtf8(copied);
  // Four rows, each ended by a line break, and no header line, as the text begins with data.bin.
  // Five columns need four tabs a row, which makes 16.
  EXPECT_EQ(std::count(copied.begin(), copied.end(), L'\n'), 4);
  EXPECT_EQ(std::count(copied.begin(), copied.end(), L'\t'), 16);

  // Find in the names, then the next and the one before, round the ends.
  frmMain->ListerCommands.SearchBox = [](HWND, const TSearchRequest&) {
    // Stands in for the search dialog, which would otherwise wait for a user. The capitals in TXT
    // match names in lower case, so with these flags the search ignores case.
    return std::optional<TSearchRequest>(TSearchRequest{L"TXT", false, false, false});
  };
  frmMain->ListerCommands.actListSearch.Execute();
  // An index into the rows as now sorted: data.bin 0, docs/readme.txt 1, docs/ 2, empty.txt 3.
  // Only 1 and 3 match, so next from 3 wraps to 1, and previous from 1 wraps back to 3.
  const auto focused = [this] { return ListView_GetNextItem(List(), -1, LVNI_FOCUSED); };
  EXPECT_EQ(focused(), 1);  // docs/readme.txt
  frmMain->ListerCommands.actListFindNext.Execute();
  EXPECT_EQ(focused(), 3);  // empty.txt
  frmMain->ListerCommands.actListFindNext.Execute();
  EXPECT_EQ(focused(), 1);
  frmMain->ListerCommands.actListFindPrevious.Execute();
  EXPECT_EQ(focused(), 3);
  // Ctrl+A had selected all four rows, so a count of one shows that a find replaces the selection
  // instead of adding to it.
  EXPECT_EQ(ListView_GetSelectedCount(List()), 1u);
}

TEST_F(ArchiveView, RowsShowWhileABigListingGoesOnAndANewHighlightStopsIt) {
  Select(ArchivePath(L"many.tar.gz"));
  PumpUntil([this] { return Archive() && ListView_GetItemCount(List()) > 0; }, 10000);
  ASSERT_NE(Archive(), nullptr);
  // Taken while the archive view is current, since Archive() may be null after the next highlight.
  // The checks below use this reference after the switch, so the lister must outlive it.
  const TArchiveLister& lister = Archive()->Lister();
  const uint64_t cancelledBefore = lister.ListingsCancelled();
  // Without a listing still under way there would be nothing to cancel, and the rest of the test
  // would prove nothing.
  ASSERT_TRUE(Archive()->Listing()) << "the listing ended before the first rows showed";
  EXPECT_NE(Archive()->Summary().find(L"(listing...)"), std::wstring::npos);
  const int firstRows = ListView_GetItemCount(List());
  EXPECT_LT(firstRows, 100000);

  const std::wstring next = FSandbox.Temp() + L"next.txt";
  {
    // Opened with no sharing, so nobody else can open the file while this handle lives; the block
    // closes it before the file is highlighted.
    TFileHandle file(
        CreateFileW(next.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(file.Get(), "next\n", 5, &written, nullptr);
  }
  Select(next);
  EXPECT_EQ(Caption(), L"next.txt - Glintbox");
  // Checked as soon as Select returns, with no wait: the view has to drop the listing at once,
  // even if its thread needs a moment longer to stop.
  EXPECT_FALSE(Archive() && Archive()->Listing());
  // The listing's thread stops within a read or an entry: what it read stays far from all.
  PumpUntil([&] { return lister.ListingsCancelled() > cancelledBefore; }, 5000);
  EXPECT_EQ(lister.ListingsCancelled(), cancelledBefore + 1);
  // Read only after the cancel has been counted, so any growth during the next 300 ms would mean
  // that the thread still reads.
  const uint64_t entries = lister.EntriesRead();
  PumpFor(300);
  EXPECT_EQ(lister.EntriesRead(), entries) << "the listing went on after the cancel";
  EXPECT_LT(entries, 100000u);
}

TEST_F(ArchiveView, ABrokenArchiveListsWhatCouldBeReadAndSaysWhereItBroke) {
  Highlight(ArchivePath(L"cut.tar.gz"));
  ASSERT_EQ(frmMain->txvText.Mode(), TTextViewMode::tvArchive);
  const int rows = ListView_GetItemCount(List());
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 100000);
  const std::wstring summary = WindowText(ChildOf(kArchiveSummaryId));
  // The number in the message has to equal the rows in the list, so the entries read before the
  // break are neither lost nor counted twice.
  EXPECT_NE(summary.find(L"Broken after " + std::to_wstring(rows)), std::wstring::npos)
      << Utf16ToUtf8(summary);
  // The break is told in the summary line alone; the error panel stays hidden, because the rows
  // that were read are still worth showing.
  EXPECT_FALSE(IsWindowVisible(frmMain->pnlError.Handle()));
}

// A suite name of its own, as this test needs no window and GoogleTest does not allow TEST and
// TEST_F to share one suite.
TEST(ArchiveVolumes, ANameThatSaysVolumeOfSeveralIsNoted) {
  // The test creates none of these files, so the name alone decides. A volume number is what
  // counts: part2, 003, r01 and z01 have one, while notes.part.rar has the word without a number.
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"C:\\b\\backup.part2.rar", true}, {L"C:\\b\\Photos.7z.003", true},
      {L"C:\\b\\old.r01", true},          {L"C:\\b\\mail.z01", true},
      {L"C:\\b\\plain.zip", false},       {L"C:\\b\\notes.part.rar", false},
      {L"C:\\b\\song.mp3", false}};
  for (const auto& [name, volume] : cases)
    EXPECT_EQ(!VolumeNote(name).empty(), volume) << Utf16ToUtf8(name);
}

// What the facts say for Name, or empty.
std::wstring Fact(const TViewFacts& facts, const std::wstring& name) {
  for (const auto& [key, value] : facts)
    if (key == name) return value;
  // An absent fact reads as empty, so comparing with a text that is not empty also proves that the
  // fact is there.
  return {};
}

TEST_F(ArchiveView, ACompressedStreamShowsTheTextOrTheBytesItHolds) {
  std::string text;
  {
    TFileHandle file(CreateFileW(ArchivePath(L"text.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    // The plain file's raw bytes are the yardstick for every format below, so its line ends and
    // encoding have to match what was compressed.
    text.resize(GetFileSize(file.Get(), nullptr));
    DWORD got = 0;
    ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  }
  struct TCase {
    const wchar_t* Name;
    const wchar_t* Compression;
    // Without a stored name, the compression's extension is dropped: text.txt.xz gives text.txt,
    // and the note says where that came from. The gz file stores text.txt in itself, and that wins
    // over the stored-text.txt its own name would give.
    const wchar_t* Inner;
  } cases[] = {{L"text.txt.xz", L"xz", L"text.txt (from the file's name)"},
               {L"text.txt.zst", L"zst", L"text.txt (from the file's name)"},
               {L"text.txt.bz2", L"bz2", L"text.txt (from the file's name)"},
               {L"text.txt.lz4", L"lz4", L"text.txt (from the file's name)"},
               {L"text.txt.Z", L"Z", L"text.txt (from the file's name)"},
               {L"stored-text.txt.gz", L"gz", L"text.txt"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    HighlightStream(ArchivePath(c.Name));
    ASSERT_EQ(frmMain->txvText.Mode(), TTextViewMode::tvText);
    EXPECT_EQ(frmMain->txvText.Text(), text);
    const TViewFacts facts = frmMain->txvText.Facts();
    EXPECT_EQ(Fact(facts, L"Compression"), c.Compression);
    EXPECT_EQ(Fact(facts, L"Name inside"), c.Inner);
    EXPECT_EQ(frmMain->txvText.CutNote(), L"");
  }
  // Coloured by the name inside.
  HighlightStream(ArchivePath(L"data.json.zst"));
  ASSERT_EQ(frmMain->txvText.Mode(), TTextViewMode::tvText);
  EXPECT_NE(Fact(frmMain->txvText.Facts(), L"Colours").find(L"json"), std::wstring::npos)
      << Utf16ToUtf8(Fact(frmMain->txvText.Facts(), L"Colours"));

  // Binary inside: its decompressed bytes in hex, from the first on.
  HighlightStream(ArchivePath(L"binary.bin.xz"));
  ASSERT_EQ(frmMain->txvText.Mode(), TTextViewMode::tvHex);
  const std::vector<std::wstring> rows = frmMain->txvText.HexRows();
  ASSERT_FALSE(rows.empty());
  // Eight digits of offset, two spaces and three bytes make 18 characters. The formula gives 7, 38
  // and 69 for i = 0, 1 and 2, which are 07, 26 and 45 in hex.
  EXPECT_EQ(rows[0].substr(0, 18), L"00000000  07 26 45");  // (i * 31 + 7) % 256
  EXPECT_EQ(Fact(frmMain->txvText.Facts(), L"Decompressed"), L"20 KB (20,000 bytes)");
}

TEST_F(ArchiveView, TenGigabytesOfZerosAndABigLogStopAtTheCap) {
  // BytesRead is a running total, so the test measures the difference. There may be no reader yet,
  // and then the count starts from 0.
  const uint64_t before = frmMain->TextReader() ? frmMain->TextReader()->BytesRead() : 0;
  HighlightStream(ArchivePath(L"zeros.gz"));
  ASSERT_EQ(frmMain->txvText.Mode(), TTextViewMode::tvHex);
  const TViewFacts facts = frmMain->txvText.Facts();
  EXPECT_EQ(Fact(facts, L"Cut"), L"First 8.0 MB of the decompressed bytes shown.");
  // 8 MB of zeros take about 8 KB of gzip; the reads stop there.
  EXPECT_LT(frmMain->TextReader()->BytesRead() - before, 1u << 20);

  HighlightStream(ArchivePath(L"big.log.gz"));
  ASSERT_EQ(frmMain->txvText.Mode(), TTextViewMode::tvText);
  EXPECT_EQ(frmMain->txvText.CutNote(), L"First 8.0 MB of the decompressed text shown.");
  // The text fills the cap to the byte, so the log has to unpack to more than kTextCap for this
  // and the note above to hold.
  EXPECT_EQ(frmMain->txvText.Text().size(), TTextReader::kTextCap);
}

}  // namespace
}  // namespace glint::testing
