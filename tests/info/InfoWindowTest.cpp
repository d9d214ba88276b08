// The info window in this process: Populate and PopulateProblems on a list view with and
// without groups of its own, the formats, the error row, and the window itself.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "info/InfoWindowFixture.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/ScopeExit.h"
#include "platform/TextConv.h"
#include "sentinel/SentinelTestAccess.h"

namespace glint::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Access = TDadeSentinelFileTestAccess;

// Indexed by row. "Sequence" stands at 0 and again at 14, for the opening and the closing copy, so
// tests name a row by its index and not by its label.
const wchar_t* const kLabels[16] = {L"Sequence",   L"HWnd",         L"Handshake", L"Screen status",
                                    L"Command",    L"Command char", L"Page",      L"Block size",
                                    L"Revision",   L"Stats",        L"This path", L"Other path",
                                    L"Entry line", L"Checksum",     L"Sequence",  L"Reader"};
constexpr size_t kFieldRows = std::size(kLabels);
// Made by count, because a string built from the literal would stop at the zero and be empty. The
// model keeps this character, while the list view shows nothing for it.
const std::wstring kNul(1, L'\0');

// Command, Command char, BlockSize and OtherPath keep their defaults; CleanRows counts on these
// being 0, 0, 3 and empty.
TPamphletFields CleanFields() {
  TPamphletFields f;
  f.Sequence = 42, f.HWnd = 0x1A2B3, f.Handshake = '^', f.ScreenStatus = 'N', f.Page = '1';
  f.Revision = 2, f.Stats = 'S';
  f.ThisPath = "C:\\pictures\\cat.jpg", f.EntryLine = "cat.jpg  12,345";
  return f;
}

// Pads to four digits, so 16 gives "0x0010". Six characters and the closing zero fit the buffer of
// eight.
std::wstring Hex4(uint16_t value) {
  wchar_t text[8];
  std::swprintf(text, 8, L"0x%04X", value);
  return text;
}

// The rows that CleanFields must give, in kLabels order. HWnd 0x1A2B3 is 107187 in decimal, and
// the numbers in brackets are text lengths: 19 for the path, 15 for the entry line. A change to
// CleanFields must be followed here.
std::vector<TRow> CleanRows() {
  const Bytes bytes = EncodePamphlet(CleanFields());
  // The sum leaves out the pamphlet's last four bytes. It is worked out instead of written down,
  // so it follows changes to the fields.
  const uint16_t sum = PamphletChecksum(bytes.data(), bytes.size() - 4);
  return {{L"Sequence", L"42", L""},
          {L"HWnd", L"0x1A2B3", L"107187"},
          {L"Handshake", L"94", L"^"},
          {L"Screen status", L"78", L"N"},
          {L"Command", L"0", kNul},
          {L"Command char", L"0", kNul},
          {L"Page", L"49", L"1"},
          {L"Block size", L"3", L""},
          {L"Revision", L"2", L""},
          {L"Stats", L"83", L"S"},
          {L"This path", L"(19)", L"C:\\pictures\\cat.jpg"},
          {L"Other path", L"(0)", L""},
          {L"Entry line", L"(15)", L"cat.jpg  12,345"},
          {L"Checksum", Hex4(sum), std::to_wstring(sum)},
          {L"Sequence", L"42", L""},
          {L"Reader", L"", L"polls only"}};
}

// Turns rows of the model into rows as seen, cutting each text at its first U+0000; a kNul becomes
// empty.
std::vector<TRow> DisplayedRows(std::vector<TRow> rows) {
  for (TRow& row : rows)
    for (std::wstring& text : row) text = Displayed(text);
  return rows;
}

// A problem row leaves the first two columns empty and carries its text in the third.
std::vector<TRow> ProblemRows(const std::vector<std::wstring>& lines) {
  std::vector<TRow> rows;
  for (const std::wstring& line : lines) rows.push_back({L"", L"", line});
  return rows;
}

// A checksum and a closing copy that do not match: two problems.
Bytes TwiceBroken() {
  Bytes bytes = EncodePamphlet(CleanFields());
  // XOR with a nonzero mask changes the byte whatever it held, so both mismatches are certain for
  // any fields.
  bytes[ChecksumOffset(bytes)] ^= 0x5A;
  bytes[ClosingCopyOffset(bytes)] ^= 0x01;
  return bytes;
}

// The reader's own messages, in the order in which it reports them. The second one also serves as
// the text that the probe refuses in the error test.
constexpr wchar_t kBadChecksum[] = L"Invalid checksum!";
constexpr wchar_t kBadClosingCopy[] = L"Sequence at start and end of pamphlet do not match!";

using TInfoWindow = TInfoWindowFixture;

// Every test of this suite runs twice, on a list view with groups and on one without, and must see
// the same rows and headers through Shown both times.
class PopulateOnEitherList : public TInfoWindowFixture,
                             public ::testing::WithParamInterface<TListKind> {};

// Checks the same pamphlet in three places: the model with its raw texts, the rows as seen, and
// the column widths fitted to them.
TEST_P(PopulateOnEitherList, CleanPamphletGivesEveryFieldUnderTheSentinelsPath) {
  UseList(GetParam());
  frmInfoSentinel->Populate(*ReaderOf(EncodePamphlet(CleanFields())));

  const std::vector<TRow> expected = CleanRows();
  std::vector<std::pair<int, TRow>> model;
  for (const TRow& row : expected) model.push_back({0, row});
  EXPECT_EQ(ModelRows(), model);
  // Populate replaces the designed header "File" by the path of the reader.
  EXPECT_EQ(List().Groups().at(0).Header, kSentinelPath);
  // Zero means that each update begun on the list has also been ended; otherwise the list would
  // stay frozen.
  EXPECT_EQ(List().UpdateCount(), 0);
  EXPECT_EQ(Shown(), (TShown{{kSentinelPath, DisplayedRows(expected)}}));

  // Each column as wide as the wider of its header and its texts, give or take the padding,
  // and the last one fills the rest; the path of a header row does not count.
  int total = 0;
  for (int c = 0; c < 3; ++c) {
    // The header's caption sets the least width, and the texts are measured as displayed, without
    // what follows a U+0000.
    int widest = StringWidth(ListWindow(), List().Columns()[c].Caption);
    for (const TRow& row : expected)
      widest = std::max(widest, StringWidth(ListWindow(), Displayed(row[c])));
    const int width = List().ColumnWidthInWindow(c);
    EXPECT_GE(width, widest) << "column " << c;
    // Only the first two columns have an upper bound, since the last one takes whatever room is
    // left.
    if (c < 2) {
      EXPECT_LE(width, widest + 40) << "column " << c;
    }
    total += width;
  }
  EXPECT_EQ(total, List().ClientWidth());
  // The path is wider than the first column, which shows that a header row kept in that column was
  // not measured.
  EXPECT_LT(List().ColumnWidthInWindow(0), StringWidth(ListWindow(), kSentinelPath));
}

TEST_P(PopulateOnEitherList, EachProblemIsARowOfTheProblemsGroupAfterTheFields) {
  UseList(GetParam());
  struct TCase {
    const char* Name;
    Bytes Pamphlet;
    std::vector<std::wstring> Added;  // messages the reader adds after its own
    std::vector<std::wstring> Lines;
  };
  // Expected lines come in the order found, with added messages last. A line break inside a
  // message does not split it: it stays one row, with a space after the break.
  const TCase cases[] = {
      {"one",
       EncodeBrokenPamphlet(CleanFields(), TPamphletFault::pfBadChecksum),
       {},
       {kBadChecksum}},
      {"two", TwiceBroken(), {}, {kBadChecksum, kBadClosingCopy}},
      {"three, one of two lines",
       TwiceBroken(),
       {L"third\nline"},
       {kBadChecksum, kBadClosingCopy, L"third\n line"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto reader = ReaderOf(c.Pamphlet);
    // Added after the reader has read its bytes, so these follow the problems it found itself.
    for (const std::wstring& message : c.Added) Access::AddProblem(*reader, message);
    frmInfoSentinel->Populate(*reader);

    const auto rows = ModelRows();
    // Sixteen field rows plus one row for each line, so 17, 18 and 19 for the three cases.
    ASSERT_EQ(rows.size(), kFieldRows + c.Lines.size());
    for (size_t i = 0; i < kFieldRows; ++i) {
      EXPECT_EQ(rows[i].first, 0);
      EXPECT_EQ(rows[i].second[0], kLabels[i]);
    }
    for (size_t i = 0; i < c.Lines.size(); ++i)
      EXPECT_EQ(rows[kFieldRows + i], (std::pair<int, TRow>{1, {L"", L"", c.Lines[i]}}));
    // The group must be visible whenever it has rows, or the problems would be in the model but
    // not on the screen.
    EXPECT_FALSE(List().Groups().at(1).State & lgsHidden);

    const TShown shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, kSentinelPath);
    EXPECT_EQ(shown[0].second.size(), kFieldRows);
    EXPECT_EQ(shown[1], (std::pair{std::wstring(L"Problems"), ProblemRows(c.Lines)}));
  }
}

// A flag of the group that changes nothing on the screen: it must survive.
constexpr TListGroupState kOtherFlag = LVGS_COLLAPSIBLE;

// Covers the four combinations of clearing and problems. Only the hidden bit of the problems group
// may change; its other state bits and the header of the fields group have to stay.
TEST_P(PopulateOnEitherList, PopulateProblemsShowsOrHidesTheProblemsAndClearsWhenAsked) {
  UseList(GetParam());
  // Four messages, one of them empty: three rows.
  auto problems = ReaderOf(EncodePamphlet(CleanFields()));
  for (const wchar_t* message : {L"first", L"", L"second", L"third"})
    Access::AddProblem(*problems, message);
  // The messages are joined by CR LF, so the empty one shows as two breaks in a row. The blank
  // line it makes must not become a row.
  ASSERT_EQ(problems->Problem(), L"first\r\n\r\nsecond\r\nthird");
  auto clean = ReaderOf(EncodePamphlet(CleanFields()));
  const std::vector<TRow> lines = ProblemRows({L"first", L"second", L"third"});
  const std::vector<TRow> fields = DisplayedRows(CleanRows());

  struct TCase {
    bool ClearFirst;
    bool WithProblems;
    size_t Rows;
    TShown Shown;
  };
  // Each case begins with the 16 rows of a clean pamphlet, which gives 3, 16 + 3, 0 and 16 rows
  // afterwards.
  const TCase cases[] = {
      {true, true, 3, {{L"Problems", lines}}},
      {false, true, kFieldRows + 3, {{kSentinelPath, fields}, {L"Problems", lines}}},
      {true, false, 0, {}},
      {false, false, kFieldRows, {{kSentinelPath, fields}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "ClearFirst " << c.ClearFirst << ", problems " << c.WithProblems);
    frmInfoSentinel->Populate(*clean);
    // Set after Populate and just before the call under test, and without the hidden bit, so a
    // hidden group afterwards is the work of PopulateProblems.
    List().SetGroupState(1, kOtherFlag);
    frmInfoSentinel->PopulateProblems(c.WithProblems ? *problems : *clean, c.ClearFirst);
    EXPECT_EQ(List().Items().size(), c.Rows);
    EXPECT_EQ(List().Groups().at(0).Header, kSentinelPath) << "the header stays";
    EXPECT_EQ(List().Groups().at(1).State, c.WithProblems ? kOtherFlag : kOtherFlag | lgsHidden);
    EXPECT_EQ(Shown(), c.Shown);
    // Only a list view with groups holds a state of its own; there the window must have received
    // the same bits as the model.
    if (FProbe->ShowsGroups()) {
      EXPECT_EQ(FProbe->Groups().at(1).State, List().Groups().at(1).State);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, PopulateOnEitherList,
                         ::testing::Values(TListKind::WithoutGroups, TListKind::WithGroups),
                         [](const auto& info) {
                           // Google Test allows only letters, digits and underscores in these
                           // names.
                           return std::string(info.param == TListKind::WithGroups
                                                  ? "ListViewWithGroups"
                                                  : "ListViewWithoutGroups");
                         });

// With no problems to show, Populate must neither hide nor reveal the group. Both starting states
// are tried, because one alone would also pass if the flag were simply always set or always
// cleared.
TEST_F(TInfoWindow, PopulateLeavesTheHiddenFlagOfTheProblemsGroupAsItWas) {
  UseList(TListKind::WithoutGroups);
  auto clean = ReaderOf(EncodePamphlet(CleanFields()));
  for (const TListGroupState before : {lgsHidden, lgsNormal}) {
    List().SetGroupState(1, before);
    frmInfoSentinel->Populate(*clean);
    EXPECT_EQ(List().Groups().at(1).State, before);
    EXPECT_EQ(List().Items().size(), kFieldRows);
  }
}

// The expected character depends on the system's ANSI code page, so it is asked of the system:
// byte 0xE9 is U+00E9 under code page 1252 but another letter elsewhere.
std::wstring AnsiOf(uint8_t byte) {
  const char c = static_cast<char>(byte);
  wchar_t wide[2];
  const int n = MultiByteToWideChar(CP_ACP, 0, &c, 1, wide, 2);
  return std::wstring(wide, n);
}

// Each case changes one thing in a clean pamphlet and looks at one row, in the model and on the
// screen. Value is the raw column and Characters the readable one.
TEST_F(TInfoWindow, FieldsAreFormattedRawAndReadable) {
  UseList(TListKind::WithoutGroups);
  using TChange = std::function<void(TPamphletFields&)>;
  struct TCase {
    const char* Name;
    TChange Change;
    int StoredChecksum;  // -1: as computed
    // Index into kLabels, which is also the row's place in the list.
    int Row;
    std::wstring Value, Characters;
  };
  // Lengths are counted in UTF-16 units, not bytes or characters: "D:\" is 3, the character beyond
  // the BMP 2 and ".txt" 4, which makes 9. The checksum cases show that the stored value is
  // listed, not the computed one.
  const TCase cases[] = {
      {"HWnd 0", [](auto& f) { f.HWnd = 0; }, -1, 1, L"0x0000", L"0"},
      {"HWnd of five digits", [](auto& f) { f.HWnd = 0x1A2B3; }, -1, 1, L"0x1A2B3", L"107187"},
      {"HWnd of eight digits", [](auto& f) { f.HWnd = 0xFFFFFFFF; }, -1, 1, L"0xFFFFFFFF",
       L"4294967295"},
      {"checksum 65535", [](auto&) {}, 0xFFFF, 13, L"0xFFFF", L"65535"},
      {"checksum 16", [](auto&) {}, 0x0010, 13, L"0x0010", L"16"},
      {"handshake 0", [](auto& f) { f.Handshake = 0; }, -1, 2, L"0", kNul},
      {"handshake 94", [](auto& f) { f.Handshake = 94; }, -1, 2, L"94", L"^"},
      {"a control character as it is", [](auto& f) { f.ScreenStatus = 7; }, -1, 3, L"7", L"\a"},
      {"a byte above 127 in the ANSI code page", [](auto& f) { f.Stats = '\xE9'; }, -1, 9, L"233",
       AnsiOf(0xE9)},
      {"Sequence 65535", [](auto& f) { f.Sequence = 65535; }, -1, 0, L"65535", L""},
      {"closing copy 65535", [](auto& f) { f.Sequence = 65535; }, -1, 14, L"65535", L""},
      {"block size 255", [](auto& f) { f.BlockSize = 255; }, -1, 7, L"255", L""},
      {"revision 200", [](auto& f) { f.Revision = 200; }, -1, 8, L"200", L""},
      {"empty OtherPath", [](auto& f) { f.OtherPath = ""; }, -1, 11, L"(0)", L""},
      {"a path counts UTF-16 units",
       [](auto& f) {
         f.ThisPath = Utf16ToUtf8(L"C:\\Bilder\\\u00C6r\u00F8 \u2013 \u6771\u4EAC.png");
       },
       -1, 10, L"(22)", L"C:\\Bilder\\\u00C6r\u00F8 \u2013 \u6771\u4EAC.png"},
      {"a character beyond the BMP counts two",
       [](auto& f) { f.OtherPath = Utf16ToUtf8(L"D:\\\U0001F600.txt"); }, -1, 11, L"(9)",
       L"D:\\\U0001F600.txt"},
      {"entry line", [](auto& f) { f.EntryLine = "x"; }, -1, 12, L"(1)", L"x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPamphletFields fields = CleanFields();
    c.Change(fields);
    Bytes bytes = EncodePamphlet(fields);
    // Written over the finished bytes, low byte first: 0x0010 is stored as 10 00. The mismatch
    // adds a problem row, but that comes after the fields and leaves the row index valid.
    if (c.StoredChecksum >= 0) {
      bytes[ChecksumOffset(bytes)] = static_cast<uint8_t>(c.StoredChecksum);
      bytes[ChecksumOffset(bytes) + 1] = static_cast<uint8_t>(c.StoredChecksum >> 8);
    }
    frmInfoSentinel->Populate(*ReaderOf(bytes));
    const TRow expected{kLabels[c.Row], c.Value, c.Characters};
    EXPECT_EQ(ModelRows().at(c.Row).second, expected);
    EXPECT_EQ(Shown().at(0).second.at(c.Row), DisplayedRows({expected})[0]);
  }
}

// The last row tells how the reader learns of a new pamphlet: woken by a change of the
// file, or at its next poll, with the system's reason where it gave one.
TEST_F(TInfoWindow, TheReaderRowTellsWhetherChangesWakeTheReader) {
  UseList(TListKind::WithoutGroups);
  wchar_t name[MAX_PATH];
  // With a unique number of 0 the call creates the file as well as naming it, so its removal is
  // arranged at once, before anything else can end the test.
  ASSERT_TRUE(GetTempFileNameW(GetTempDirectory().c_str(), L"zbi", 0, name));
  const TScopeExit removeFile([&] { DeleteFileW(name); });
  {
    // The file is opened with no sharing, so the block must close it before a reader can open it.
    TFileStream file(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
    const Bytes bytes = EncodePamphlet(CleanFields());
    file.Write(bytes.data(), bytes.size());
  }
  // One opener fails with a system error, whose text must reach the row; the other returns no
  // watch and no error, which leaves the bare "polls only".
  auto unsupported = [](const std::wstring&) -> std::unique_ptr<TSentinelChangeWatch> {
    RaiseLastOSError(ERROR_NOT_SUPPORTED);
  };
  auto nothingSaid = [](const std::wstring&) -> std::unique_ptr<TSentinelChangeWatch> {
    return nullptr;
  };
  struct TCase {
    const char* Name;
    TDadeSentinelFile::TChangeWatchOpener Opener;
    std::wstring Text;
  };
  // A null opener stands for the system's own notification, the same value that restores it after
  // each case.
  const TCase cases[] = {
      {"the system's notification", nullptr, L"woken by changes"},
      {"a folder that gives none", unsupported,
       L"polls only: " + SysErrorMessage(ERROR_NOT_SUPPORTED)},
      {"no reason given", nothingSaid, L"polls only"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDadeSentinelFile::SetChangeWatchOpener(c.Opener);
    // The opener belongs to the class, not to one reader. Restoring it on scope exit keeps it from
    // reaching later tests, even when an ASSERT leaves early.
    const TScopeExit systemOpener([] { TDadeSentinelFile::SetChangeWatchOpener(nullptr); });
    TDadeSentinelFile reader(name);
    ASSERT_TRUE(reader.Refresh());
    frmInfoSentinel->Populate(reader);
    const TRow expected{L"Reader", L"", c.Text};
    EXPECT_EQ(ModelRows().back().second, expected);
    EXPECT_EQ(Shown().at(0).second.back(), expected);
  }
}

// The standard description of an EInvalidOperation raised here: the address in sixteen
// hexadecimal digits, the message with its full stop.
bool IsDescriptionOf(const std::wstring& text, const std::wstring& message) {
  const std::wstring start = L"Exception EInvalidOperation in module info_tests.exe at ";
  const std::wstring end = L".\r\n" + message + L".\r\n";
  // The exact length leaves room for sixteen characters between the two known parts. The address
  // differs from run to run, so its digits are not compared.
  return text.size() == start.size() + 16 + end.size() && text.starts_with(start) &&
         text.ends_with(end);
}

// Makes the list refuse one text partway through. Rows added before it stay, none follow it, and
// the exception ends as a row of the problems group instead of reaching the caller.
TEST_F(TInfoWindow, AnErrorWhileRowsAreAddedEndsThemWithItsDescriptionInProblems) {
  UseList(TListKind::WithoutGroups);
  struct TCase {
    const char* Name;
    Bytes Pamphlet;
    std::wstring Refused;
    size_t FieldsKept;
    std::vector<std::wstring> LinesKept;
    std::wstring Message;
  };
  // "Command" is row 4, so four fields remain. Its text goes in with the item itself, while a
  // problem line stands in the third column and so fails only when the text of that column is set,
  // hence the two messages.
  const TCase cases[] = {
      {"a field row",
       EncodePamphlet(CleanFields()),
       L"Command",
       4,
       {},
       L"Cannot insert a list item"},
      {"a problem line",
       TwiceBroken(),
       kBadClosingCopy,
       kFieldRows,
       {kBadChecksum},
       L"Cannot set the text of a list item"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Hidden before: the error must show all the same.
    List().SetGroupState(1, lgsHidden);
    FProbe->FailInsertOf(c.Refused);
    frmInfoSentinel->Populate(*ReaderOf(c.Pamphlet));

    const auto rows = ModelRows();
    // The one extra row is the error: 4 + 0 + 1 = 5 rows in the first case, 16 + 1 + 1 = 18 in the
    // second.
    ASSERT_EQ(rows.size(), c.FieldsKept + c.LinesKept.size() + 1);
    for (size_t i = 0; i < c.FieldsKept; ++i) EXPECT_EQ(rows[i].second[0], kLabels[i]);
    const auto& error = rows.back();
    EXPECT_EQ(error.first, 1);
    EXPECT_EQ(error.second[0], L"");
    EXPECT_EQ(error.second[1], L"");
    EXPECT_TRUE(IsDescriptionOf(error.second[2], c.Message)) << Utf16ToUtf8(error.second[2]);
    EXPECT_FALSE(List().Groups().at(1).State & lgsHidden);

    const TShown shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].second.size(), c.FieldsKept);
    std::vector<TRow> problems = ProblemRows(c.LinesKept);
    problems.push_back(error.second);
    EXPECT_EQ(shown[1], (std::pair{std::wstring(L"Problems"), problems}));
    // The update must be ended on the error path too.
    EXPECT_EQ(List().UpdateCount(), 0);
    // 250 is the designed width of the third column, so a greater width proves that the columns
    // were fitted again after the error row came in.
    EXPECT_GT(List().ColumnWidthInWindow(2), List().Scale(250)) << "fitted to the description";
  }
}

// Unlike an error while adding rows, a failure to clear cannot be shown as a row and goes to the
// caller. The old rows stay in the model, and the next Populate works as usual.
TEST_F(TInfoWindow, AnErrorWhileTheListIsClearedReachesTheCallerAfterTheUpdateEnded) {
  UseList(TListKind::WithoutGroups);
  auto reader = ReaderOf(EncodePamphlet(CleanFields()));
  frmInfoSentinel->Populate(*reader);
  // Switched on only after a first Populate, so that there are rows to clear.
  FProbe->FailClear(true);
  try {
    frmInfoSentinel->Populate(*reader);
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), L"Cannot clear the list");
  }
  EXPECT_EQ(List().UpdateCount(), 0);
  EXPECT_EQ(List().Items().size(), kFieldRows);
  FProbe->FailClear(false);
  frmInfoSentinel->Populate(*reader);
  EXPECT_EQ(Shown().at(0).second.size(), kFieldRows);
}

RECT WorkAreaOf(HWND wnd) {
  MONITORINFO mi{};
  // GetMonitorInfoW fails unless the size is set beforehand.
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &mi);
  return mi.rcWork;
}

// Holds the designed look in one place: styles, translucency, font, the list's position and its
// columns. Measures go through Scale, so the test does not depend on the display's DPI.
TEST_F(TInfoWindow, IsASmallTranslucentToolWindowOnTopWithItsList) {
  EXPECT_EQ(frmInfoSentinel->Handle(), nullptr) << "the window waits for the first showing";
  EXPECT_EQ(ListWindow(), nullptr);
  frmInfoSentinel->Show();
  const HWND wnd = frmInfoSentinel->Handle();
  ASSERT_TRUE(IsWindowVisible(wnd));
  wchar_t text[64] = L"";
  GetClassNameW(wnd, text, 64);
  EXPECT_STREQ(text, kInfoSentinelWindowClass);
  GetWindowTextW(wnd, text, 64);
  EXPECT_STREQ(text, L"Sentinel Info");

  const auto style = GetWindowLongPtrW(wnd, GWL_STYLE);
  const auto exStyle = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
  // Compared for equality because WS_CAPTION is made of two bits; a plain test for nonzero would
  // pass with only one of them set.
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME),
            WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  ASSERT_TRUE(exStyle & WS_EX_LAYERED);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(wnd, nullptr, &alpha, &flags));
  // 192 of 255, about three quarters opaque.
  EXPECT_EQ(alpha, 192);
  EXPECT_TRUE(flags & LWA_ALPHA);
  EXPECT_NE(GetForegroundWindow(), wnd) << "showing it takes no activation";

  const TForm& form = *frmInfoSentinel;
  EXPECT_EQ(form.ClientWidth(), form.Scale(585));
  EXPECT_EQ(form.ClientHeight(), form.Scale(443));
  EXPECT_EQ(form.Color(), clBtnFace);
  LOGFONTW font{};
  GetObjectW(form.FontHandle(), sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, L"Tahoma");
  // A negative height asks for the character height without internal leading.
  EXPECT_EQ(font.lfHeight, form.Scale(-11));

  const HWND list = ListWindow();
  ASSERT_TRUE(list);
  GetClassNameW(list, text, 64);
  EXPECT_STREQ(text, WC_LISTVIEWW);
  EXPECT_EQ(GetParent(list), wnd);
  EXPECT_EQ(GetDlgCtrlID(list), idLvwFields);
  const auto listStyle = GetWindowLongPtrW(list, GWL_STYLE);
  EXPECT_EQ(listStyle & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_FALSE(listStyle & LVS_EDITLABELS) << "read-only";
  // These styles belong to the list view control and are read by its own message, not from
  // GWL_EXSTYLE.
  const auto listExStyle = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_TRUE(listExStyle & LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(listExStyle & LVS_EX_DOUBLEBUFFER);
  RECT client, inList;
  GetClientRect(wnd, &client);
  GetWindowRect(list, &inList);
  // A count of 2 maps both corners of the rectangle, from the screen to the client area of the
  // window.
  MapWindowPoints(HWND_DESKTOP, wnd, reinterpret_cast<POINT*>(&inList), 2);
  const int margin = form.Scale(3);
  EXPECT_EQ(inList.left, margin);
  EXPECT_EQ(inList.top, margin);
  EXPECT_EQ(inList.right, client.right - margin);
  EXPECT_EQ(inList.bottom, client.bottom - margin);

  struct TColumnCase {
    const wchar_t* Caption;
    int Format;
    int Width;
  };
  const TColumnCase columns[] = {{L"Field", LVCFMT_LEFT, 50},
                                 {L"Value", LVCFMT_RIGHT, 50},
                                 {L"Character(s)", LVCFMT_LEFT, 250}};
  for (int c = 0; c < 3; ++c) {
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    // The control writes the caption into the same buffer for each column, so it is compared
    // before the next round.
    info.pszText = text;
    info.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&info)));
    EXPECT_STREQ(text, columns[c].Caption);
    EXPECT_EQ(info.fmt & LVCFMT_JUSTIFYMASK, columns[c].Format);
    EXPECT_EQ(info.cx, form.Scale(columns[c].Width));
  }
  EXPECT_TRUE(List().GroupView());
  ASSERT_EQ(List().Groups().size(), 2u);
  EXPECT_EQ(List().Groups()[0].GroupID, 0);
  EXPECT_EQ(List().Groups()[0].Header, L"File");
  EXPECT_EQ(List().Groups()[1].GroupID, 1);
  EXPECT_EQ(List().Groups()[1].Header, L"Problems");
  EXPECT_EQ(List().Groups()[1].State, lgsNormal);
}

// The position moves by the overhang only. The designed place ends at 1394 by 842, so on 1280 by
// 800 it moves 114 left and 42 up, to 680, 330. Size is kept, except that a window larger than the
// area takes the area's own bounds. Areas need not begin at 0, 0, and may have negative
// coordinates.
TEST(MoveInside, MovesJustEnoughToLieInsideTheArea) {
  struct TCase {
    const char* Name;
    RECT In, Area, Out;
  };
  const RECT designed{794, 372, 1394, 842};
  const TCase cases[] = {
      {"fits", {100, 100, 400, 300}, {0, 0, 1280, 800}, {100, 100, 400, 300}},
      {"designed place fits a large display", designed, {0, 0, 1920, 1040}, designed},
      {"smaller display", designed, {0, 0, 1280, 800}, {680, 330, 1280, 800}},
      {"monitor to the right", designed, {1920, 0, 3200, 1024}, {1920, 372, 2520, 842}},
      {"monitor to the left", designed, {-1280, 0, 0, 1024}, {-600, 372, 0, 842}},
      {"above and left", {-50, -20, 550, 430}, {0, 0, 1280, 800}, {0, 0, 600, 450}},
      {"larger than the area", {50, 50, 1050, 950}, {0, 40, 800, 600}, {0, 40, 800, 600}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const RECT out = MoveInside(c.In, c.Area);
    EXPECT_TRUE(EqualRect(&out, &c.Out))
        << out.left << "," << out.top << "-" << out.right << "," << out.bottom;
  }
}

TEST_F(TInfoWindow, OpensAtItsPlaceOrJustInsideTheWorkAreaAndIsBroughtBackInside) {
  frmInfoSentinel->Show();
  const HWND wnd = frmInfoSentinel->Handle();
  const RECT work = WorkAreaOf(FMain->Handle());
  RECT r;
  GetWindowRect(wnd, &r);
  const LONG width = r.right - r.left, height = r.bottom - r.top;
  // Either the designed 794, 372 or, on a small display, the place where the right or bottom edge
  // just touches the work area.
  EXPECT_EQ(r.left, std::min<LONG>(794, work.right - width));
  EXPECT_EQ(r.top, std::min<LONG>(372, work.bottom - height));

  // Left partly off the screen, it comes back inside at the next showing, where it was.
  SetWindowPos(wnd, nullptr, work.right - 50, work.top + 100, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Hidden and shown again because the correction is made at a showing, not while the window
  // stands there.
  frmInfoSentinel->Hide();
  frmInfoSentinel->Show();
  GetWindowRect(wnd, &r);
  // With its left edge 50 pixels from the right border most of the window hung outside; it returns
  // flush with that border, while the height at which it stood is kept.
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.top, work.top + 100);
  EXPECT_EQ(r.right - r.left, width);
}

// Checks that an edge 3 to 7 pixels from the work area's edge is drawn onto it, while distances of
// 30 and 40 are left alone.
TEST_F(TInfoWindow, SnapsToTheWorkAreaEdgesWhenMovedNearThem) {
  frmInfoSentinel->Show();
  const HWND wnd = frmInfoSentinel->Handle();
  const RECT work = WorkAreaOf(wnd);
  RECT r;
  GetWindowRect(wnd, &r);
  const LONG width = r.right - r.left, height = r.bottom - r.top;
  // A hundred pixels from the left and top edges, so that only the coordinate under test can snap
  // there.
  const LONG x = work.left + 100, y = work.top + 100;
  struct TCase {
    const char* Name;
    POINT To, Lands;
  };
  const TCase cases[] = {
      {"near the left edge", {work.left + 4, y}, {work.left, y}},
      {"near the top edge", {x, work.top + 7}, {x, work.top}},
      {"near the right edge", {work.right - width - 5, y}, {work.right - width, y}},
      {"near the bottom edge", {x, work.bottom - height - 3}, {x, work.bottom - height}},
      {"away from the edges", {work.left + 30, work.top + 40}, {work.left + 30, work.top + 40}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetWindowPos(wnd, nullptr, c.To.x, c.To.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(wnd, &r);
    EXPECT_EQ(r.left, c.Lands.x);
    EXPECT_EQ(r.top, c.Lands.y);
  }
  // A form that does not snap stays where it is put.
  SetWindowPos(FMain->Handle(), nullptr, work.left + 4, y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(FMain->Handle(), &r);
  EXPECT_EQ(r.left, work.left + 4);
}

// The form, its window and the action have to agree after every change, including those made by
// other code directly on the window, which call none of the form's methods.
TEST_F(TInfoWindow, TheActionFollowsTheVisibilityHoweverItChanges) {
  auto expectShown = [&](bool shown, const char* how) {
    EXPECT_EQ(frmInfoSentinel->Visible(), shown) << how;
    // Before the first showing the handle is null, for which IsWindowVisible gives FALSE.
    EXPECT_EQ(IsWindowVisible(frmInfoSentinel->Handle()) != FALSE, shown) << how;
    EXPECT_EQ(FViewAction.Checked(), shown) << how;
  };
  expectShown(false, "at start");
  frmInfoSentinel->Show();
  expectShown(true, "Show");
  const HWND wnd = frmInfoSentinel->Handle();
  SendMessageW(wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  expectShown(false, "the close button");
  // Waits the full 100 ms for an end that must not come: closing this window only hides it.
  EXPECT_FALSE(PumpUntil([] { return Application->Terminated(); }, 100)) << "the program goes on";
  ShowWindow(wnd, SW_SHOWNOACTIVATE);
  expectShown(true, "another's ShowWindow");
  ShowWindow(wnd, SW_HIDE);
  expectShown(false, "another's ShowWindow hiding it");
  frmInfoSentinel->SetVisible(true);
  expectShown(true, "Visible");
}

TEST_F(TInfoWindow, IsOpaqueOnlyWhileActive) {
  frmInfoSentinel->Show();
  const HWND wnd = frmInfoSentinel->Handle();
  auto layered = [wnd] { return (GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; };
  EXPECT_TRUE(layered());
  SetForegroundWindow(wnd);
  // The change is awaited while messages are pumped, not expected straight after the call.
  EXPECT_TRUE(PumpUntil([&] { return !layered(); })) << "active: opaque";
  SetForegroundWindow(FMain->Handle());
  EXPECT_TRUE(PumpUntil(layered)) << "inactive: translucent again";
  BYTE alpha = 0;
  GetLayeredWindowAttributes(wnd, nullptr, &alpha, nullptr);
  // Clearing WS_EX_LAYERED discards the alpha, so setting the style again is not enough: the value
  // has to be given anew.
  EXPECT_EQ(alpha, 192);
}

// Where the system's list view has no groups, a header row is drawn across the whole row,
// past the first column that holds its text: the path can be read.
TEST_F(TInfoWindow, HeaderRowsAreDrawnAcrossTheRow) {
  UseList(TListKind::WithoutGroups);
  frmInfoSentinel->Populate(*ReaderOf(EncodePamphlet(CleanFields())));
  frmInfoSentinel->Show();
  // The condition is never true, so this just runs the message loop for 50 ms and lets the window
  // settle.
  PumpUntil([] { return false; }, 50);
  const HWND list = ListWindow();
  RECT client;
  GetClientRect(list, &client);
  TWindowDC screen(nullptr);
  TMemDC dc(CreateCompatibleDC(screen.Get()));
  // Compatible with the screen, not with the new memory DC: that one still holds its one-pixel
  // monochrome bitmap and would give a monochrome result without the text colour.
  TGdiObject bitmap(CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
  const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
  // Draws the list into the bitmap, so other windows covering it on the screen cannot disturb the
  // pixels.
  SendMessageW(list, WM_PRINT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT | PRF_ERASEBKGND);
  // The last column: empty in the first field row ("Sequence"), reached by the path's text
  // in the header row above it.
  const int lastColumn = List().ColumnWidthInWindow(0) + List().ColumnWidthInWindow(1);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  auto textPixelsInLastColumn = [&](int row) {
    RECT r{};
    // The message reads from this member which rectangle is wanted and then overwrites it with the
    // result.
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    int count = 0;
    // Clipped to the client area, since the bitmap is no larger than that.
    for (int y = std::max(0L, r.top); y < std::min(r.bottom, client.bottom); ++y)
      for (int x = lastColumn; x < std::min(r.right, client.right); ++x)
        if (GetPixel(dc.Get(), x, y) == text) ++count;
    return count;
  };
  // Without groups the header is an ordinary row of the list, so the path is row 0 and the first
  // field is row 1.
  const int headerRow = textPixelsInLastColumn(0), fieldRow = textPixelsInLastColumn(1);
  // The bitmap has to be out of the DC before it is destroyed, because GDI does not delete a
  // selected bitmap.
  SelectObject(dc.Get(), old);
  EXPECT_GT(headerRow, 10);
  EXPECT_EQ(fieldRow, 0);
}

}  // namespace
}  // namespace glint::testing
