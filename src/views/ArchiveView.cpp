/*
 * Shows an archive's entries in a virtual list view under a one-line summary, and fills both while
 * the listing still runs. ShowPiece resets the state and starts the lister; its batches reach
 * Arrived, which appends rows to FRows, extends FOrder and gives the list its new count. FRows
 * keeps the archive's order while FOrder maps a position on screen to a row, so sorting moves only
 * indices. The list holds no text of its own: it asks for cells through DispInfo. Searching,
 * copying and the text export follow the order on screen as well.
 */
#include "views/ArchiveView.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <string_view>

#include "platform/OSError.h"
#include "platform/TextConv.h"
#include "platform/gui/Clipboard.h"
#include "views/FileFacts.h"

namespace glint {

namespace {

struct TColumnLayout {
  const wchar_t* Caption;
  int Width96;
  int Format;
};

// In TArchiveColumn's order. libarchive tells no entry's packed size: that column stays
// empty.
constexpr TColumnLayout kColumns[] = {{L"Name", 320, LVCFMT_LEFT},
                                      {L"Size", 90, LVCFMT_RIGHT},
                                      {L"Packed", 70, LVCFMT_RIGHT},
                                      {L"Modified", 130, LVCFMT_LEFT},
                                      {L"Kind", 120, LVCFMT_LEFT}};

// Seconds since 1970 as the user's local time; a time beyond what Windows can show is
// shown as the number the archive holds.
std::wstring ModifiedText(const TArchiveEntry& e) {
  if (!e.HasTime) return {};
  constexpr int64_t kEpochDiff = 11644473600;        // 1601 to 1970, in seconds
  constexpr int64_t kMaxSeconds = 910692730085 - 1;  // 30827-12-31, the last SYSTEMTIME year
  // The check comes before the sum, so the ticks below can neither be negative nor overflow: the
  // largest value allowed gives about 9.1e18, under the signed 64-bit limit of about 9.22e18. A
  // Modified of 0 gives 116444736000000000 ticks, the start of 1970 as a FILETIME.
  if (e.Modified < -kEpochDiff || e.Modified > kMaxSeconds - kEpochDiff)
    return L"@" + std::to_wstring(e.Modified);
  const uint64_t ticks = static_cast<uint64_t>(e.Modified + kEpochDiff) * 10'000'000u;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const std::wstring text = TimeText(ft);
  return text.empty() ? L"@" + std::to_wstring(e.Modified) : text;
}

// A plain file gives an empty text and an encrypted one "Encrypted"; an encrypted link to "a"
// gives "Link → a, encrypted". A folder that is also a link is called a folder but still shows its
// target.
std::wstring KindText(const TArchiveEntry& e) {
  std::wstring kind = e.Folder ? L"Folder" : e.Link ? L"Link" : L"";
  if (e.Link && !e.LinkTarget.empty()) kind += L" \u2192 " + e.LinkTarget;
  if (e.Encrypted) kind += kind.empty() ? L"Encrypted" : L", encrypted";
  return kind;
}

// CompareStringOrdinal answers 1, 2 or 3, so taking off CSTR_EQUAL (2) leaves a negative number,
// zero or a positive one. Case is ignored: "README" and "readme" are a tie.
int CompareNames(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

// Lowers in place, character for character, so the length stays the same and an offset found in
// the lowered text also fits the original. VolumeNote relies on this.
std::wstring Lowered(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool IsWordChar(wchar_t c) { return std::iswalnum(c) || c == L'_'; }

// Whether needle occurs in name (both already lowered unless case matters), as a whole word
// where asked.
bool NameMatches(const std::wstring& name, const std::wstring& needle, bool wholeWords) {
  // A hit inside a longer word does not end the search. For the whole word "log" in
  // "catalog/log.txt", the hit at 4 fails because an "a" stands before it, and the one at 8 passes
  // between "/" and ".".
  for (size_t at = name.find(needle); at != std::wstring::npos; at = name.find(needle, at + 1)) {
    if (!wholeWords) return true;
    const size_t end = at + needle.size();
    if ((at == 0 || !IsWordChar(name[at - 1])) && (end == name.size() || !IsWordChar(name[end])))
      return true;
  }
  return false;
}

// An empty text is not a number, which keeps "name.part.rar" from passing as a numbered part.
bool AllDigits(std::wstring_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

}  // namespace

// Judges by the name, and for a zip also by a neighbour on disk; the archive itself is not opened.
// The result is empty when nothing points to a volume.
std::wstring VolumeNote(const std::wstring& fileName) {
  const std::wstring lower = Lowered(fileName);
  const size_t dot = lower.rfind(L'.');
  if (dot == std::wstring::npos) return {};
  const std::wstring_view ext = std::wstring_view(lower).substr(dot + 1);
  const std::wstring_view stem = std::wstring_view(lower).substr(0, dot);
  const size_t inner = stem.rfind(L'.');
  const std::wstring_view innerExt =
      inner == std::wstring_view::npos ? std::wstring_view() : stem.substr(inner + 1);
  // "backup.7z.001" passes because "7z" stands before the number; a bare "backup.001" does not.
  // The test for "part" must come before substr(4), which throws when the text is shorter than
  // that.
  const bool volume =
      // name.7z.001, name.zip.002, ...
      (ext.size() == 3 && AllDigits(ext) && !innerExt.empty()) ||
      // name.part2.rar
      (ext == L"rar" && innerExt.starts_with(L"part") && AllDigits(innerExt.substr(4))) ||
      // name.r00, name.z01 (the zip's last volume is name.zip)
      (ext.size() == 3 && (ext[0] == L'r' || ext[0] == L'z') && AllDigits(ext.substr(1)));
  // The disk is asked only for a .zip: "photos.zip" counts as a volume if "photos.z01" lies beside
  // it.
  const bool splitZip = ext == L"zip" && [&] {
    const std::wstring first = fileName.substr(0, dot) + L".z01";
    return GetFileAttributesW(first.c_str()) != INVALID_FILE_ATTRIBUTES;
  }();
  if (!volume && !splitZip) return {};
  return L"one volume of several: only what this volume holds is listed";
}

std::wstring ArchiveCellText(const TArchiveEntry& e, TArchiveColumn column) {
  switch (column) {
    case TArchiveColumn::acName:
      return e.Path;
    case TArchiveColumn::acSize:
      // A negative size leaves the cell blank, while a size of 0 is shown as a number.
      return e.Size < 0 || e.Folder ? std::wstring() : GroupedNumber(static_cast<uint64_t>(e.Size));
    case TArchiveColumn::acPacked:
      return e.Packed < 0 ? std::wstring() : GroupedNumber(static_cast<uint64_t>(e.Packed));
    case TArchiveColumn::acModified:
      return ModifiedText(e);
    case TArchiveColumn::acKind:
      return KindText(e);
  }
  return {};
}

// One line of tab-separated cells, without a line end. An empty cell keeps its tab, so the columns
// stay aligned when pasted into a table.
std::wstring ArchiveRowText(const TArchiveEntry& e) {
  std::wstring row;
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    if (c) row += L'\t';
    row += ArchiveCellText(e, static_cast<TArchiveColumn>(c));
  }
  return row;
}

// A strict "less" on the stored values, as the standard sorts need: equal rows answer false both
// ways. Sizes are compared raw, so negative ones come first, and a folder sorts by its Size
// although its cell is blank.
bool ArchiveRowLess(const TArchiveEntry& a, const TArchiveEntry& b, TArchiveColumn column) {
  switch (column) {
    case TArchiveColumn::acName:
      return CompareNames(a.Path, b.Path) < 0;
    case TArchiveColumn::acSize:
      return a.Size < b.Size;
    case TArchiveColumn::acPacked:
      return a.Packed < b.Packed;
    case TArchiveColumn::acModified:
      // Entries without a time come before those with one, and two without a time are a tie,
      // whatever their Modified holds.
      return a.HasTime != b.HasTime ? b.HasTime : a.HasTime && a.Modified < b.Modified;
    case TArchiveColumn::acKind:
      return CompareNames(KindText(a), KindText(b)) < 0;
  }
  return false;
}

TArchiveView::TArchiveView(TCustomControl& host) : TView(host) {
  FLister.OnBatch = [this](TListBatch& batch) { Arrived(batch); };
}

// The list goes before the rows it shows.
TArchiveView::~TArchiveView() {
  FLister.Cancel();
  if (FList) DestroyWindow(FList);
  if (FSummaryWindow) DestroyWindow(FSummaryWindow);
}

void TArchiveView::WindowsNeeded() {
  // The list is created after the summary, so a set FList means that both windows exist; Layout
  // and Clear test only FList for that reason.
  if (FList) return;
  Host().HandleNeeded();
  const HWND parent = Host().Handle();
  FSummaryWindow = CreateWindowExW(
      0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | SS_CENTERIMAGE, 0, 0,
      0, 0, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(kArchiveSummaryId)),
      ModuleInstance(), nullptr);
  if (!FSummaryWindow) RaiseLastOSError();
  // LVS_OWNERDATA makes the list keep only a row count and ask for text when it paints, so a very
  // long listing needs no item per row. Both windows start hidden until ShowPiece shows them.
  FList = CreateWindowExW(
      0, WC_LISTVIEWW, L"",
      WS_CHILD | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0, 0,
      0, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(kArchiveListId)), ModuleInstance(),
      nullptr);
  if (!FList) RaiseLastOSError();
  ListView_SetExtendedListViewStyle(FList, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  const HFONT font = Host().FontHandle();
  SendMessageW(FSummaryWindow, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(FList, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = const_cast<wchar_t*>(kColumns[c].Caption);
    column.cx = Host().Scale(kColumns[c].Width96);
    column.fmt = kColumns[c].Format;
    ListView_InsertColumn(FList, static_cast<int>(c), &column);
  }
}

// The piece is ignored, since the lister reads the file itself. The listing before is cancelled
// first, and the new one starts only once the state is empty. The sort column and direction are
// kept, so the next archive arrives sorted the same way.
void TArchiveView::ShowPiece(const std::wstring& fileName, const TTextPiece& /*Piece*/) {
  FLister.Cancel();
  WindowsNeeded();
  FFileName = fileName;
  FRows.clear();
  FOrder.clear();
  FListing = {};
  FFailure.clear();
  FDone = false;
  ListView_SetItemCountEx(FList, 0, 0);
  SetSummary();
  ShowWindow(FSummaryWindow, SW_SHOWNA);
  ShowWindow(FList, SW_SHOWNA);
  FLister.List(fileName);
}

// Hides the windows instead of destroying them, so the next ShowPiece can use them again.
void TArchiveView::Clear() {
  FLister.Cancel();
  FFileName.clear();
  FRows = {};
  FOrder = {};
  FListing = {};
  FFailure.clear();
  FDone = false;
  FSummary.clear();
  if (FList) {
    ListView_SetItemCountEx(FList, 0, 0);
    ShowWindow(FList, SW_HIDE);
    ShowWindow(FSummaryWindow, SW_HIDE);
  }
}

void TArchiveView::Layout() {
  if (!FList) return;
  RECT r;
  GetClientRect(Host().Handle(), &r);
  const int line = Host().Scale(24);
  const int margin = Host().Scale(6);
  // Both sizes stop at zero: with a margin of 6, a host 8 wide would otherwise ask for a width of
  // -4.
  MoveWindow(FSummaryWindow, r.left + margin, r.top, std::max<int>(0, r.right - 2 * margin), line,
             TRUE);
  MoveWindow(FList, r.left, r.top + line, r.right, std::max<int>(0, r.bottom - line), TRUE);
}

// Takes the rows out of the batch. A final batch may bring none and still has to end the "listing"
// state. Indices in FOrder stay valid because FRows only grows here.
void TArchiveView::Arrived(TListBatch& batch) {
  const size_t from = FOrder.size();
  const bool first = from == 0 && !batch.Rows.empty();
  FRows.reserve(FRows.size() + batch.Rows.size());
  for (TArchiveEntry& row : batch.Rows) {
    FOrder.push_back(static_cast<uint32_t>(FRows.size()));
    FRows.push_back(std::move(row));
  }
  // Replaced, not added up: the batch carries the totals so far, not those of its own rows.
  FListing = batch.Listing;
  if (batch.Final) {
    FDone = true;
    FFailure = batch.Failure;
  }
  // Must come before the list learns the new count, so that it never paints the new rows unsorted.
  // With 200 rows there and 50 new ones, from is 200 and only the tail needs a full sort.
  if (FSorted) Sorted(from);
  // The flags keep the list from repainting everything and from jumping back to the focused row
  // with each batch.
  ListView_SetItemCountEx(FList, static_cast<int>(FOrder.size()),
                          LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  // New rows may have landed between those on screen, so the whole list is stale.
  if (FSorted) InvalidateRect(FList, nullptr, FALSE);
  SetSummary();
  // The first rows are on screen before the next batch is read.
  if (first) RedrawWindow(FList, nullptr, nullptr, RDW_UPDATENOW);
  if (batch.Final) PostMessageW(Host().Handle(), kViewFactsChanged, 0, 0);
}

void TArchiveView::SetSummary() {
  // No format and no rows means either that nothing has come yet or, once FDone is set, that
  // nothing will.
  if (FListing.Format.empty() && FRows.empty()) {
    FSummary = FDone ? L"Not an archive that can be listed" : L"Listing...";
    if (FListing.Broken && !FListing.Problem.empty()) FSummary += L": " + FListing.Problem;
  } else {
    FSummary = SummaryText(FListing);
    if (!FDone) FSummary += L" (listing...)";
  }
  if (!FFailure.empty()) FSummary += (FSummary.empty() ? L"" : L"; ") + FFailure;
  const std::wstring volume = VolumeNote(FFileName);
  if (!volume.empty()) FSummary += L"; " + volume;
  if (FSummaryWindow) SetWindowTextW(FSummaryWindow, FSummary.c_str());
}

// A second click on the same column turns the direction round; another column starts ascending.
void TArchiveView::SortBy(TArchiveColumn column) {
  FDescending = FSorted && FSortColumn == column ? !FDescending : false;
  FSortColumn = column;
  FSorted = true;
  // Puts the indices back in the archive's order first; otherwise ties would keep the order of the
  // previous sort.
  std::sort(FOrder.begin(), FOrder.end());
  Sorted(0);
  if (!FList) return;
  const HWND header = ListView_GetHeader(FList);
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, static_cast<int>(c), &item);
    // Both arrows are cleared on every column, so the one sorted before loses its mark; the other
    // format bits, such as the alignment, are kept.
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (static_cast<TArchiveColumn>(c) == column)
      item.fmt |= FDescending ? HDF_SORTDOWN : HDF_SORTUP;
    Header_SetItem(header, static_cast<int>(c), &item);
  }
  InvalidateRect(FList, nullptr, FALSE);
}

// The rows from From on are new: sorted among themselves, then merged with those before.
// Ties keep the archive's order, also when descending.
void TArchiveView::Sorted(size_t from) {
  // Descending swaps the arguments instead of reversing the result, so equal rows still compare as
  // equal. Sizes 5, 5, 9 in rows 0, 1, 2 come out as 2, 0, 1.
  const auto less = [this](uint32_t a, uint32_t b) {
    return FDescending ? ArchiveRowLess(FRows[b], FRows[a], FSortColumn)
                       : ArchiveRowLess(FRows[a], FRows[b], FSortColumn);
  };
  const auto middle = FOrder.begin() + static_cast<ptrdiff_t>(from);
  std::stable_sort(middle, FOrder.end(), less);
  // Needs the rows before middle to be already sorted by this column and direction, which holds
  // because SortBy sorts everything anew at each change. On a tie the earlier rows go first.
  std::inplace_merge(FOrder.begin(), middle, FOrder.end(), less);
}

void TArchiveView::DispInfo(NMLVDISPINFOW& info) {
  if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return;
  const auto row = static_cast<size_t>(info.item.iItem);
  // A negative iItem becomes a huge size_t, so the first test catches it too. The cell is blanked
  // so that the list does not show what was left in its buffer.
  if (row >= FOrder.size() || info.item.iSubItem < 0 ||
      info.item.iSubItem >= static_cast<int>(std::size(kColumns))) {
    info.item.pszText[0] = L'\0';
    return;
  }
  FCell = ArchiveCellText(FRows[FOrder[row]], static_cast<TArchiveColumn>(info.item.iSubItem));
  // Leaves room for the terminator: a buffer of 260 takes at most 259 characters, and longer text
  // is cut.
  const size_t n = std::min(FCell.size(), static_cast<size_t>(info.item.cchTextMax - 1));
  std::copy_n(FCell.data(), n, info.item.pszText);
  info.item.pszText[n] = L'\0';
}

// True means that the notification was handled and result is set; anything else is left to the
// caller.
bool TArchiveView::Message(UINT msg, WPARAM /*wParam*/, LPARAM lParam, LRESULT& result) {
  if (msg != WM_NOTIFY || !FList) return false;
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header->hwndFrom != FList) return false;
  switch (header->code) {
    case LVN_GETDISPINFOW:
      DispInfo(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
      result = 0;
      return true;
    case LVN_COLUMNCLICK:
      // The columns were inserted in the enum's order, so the column's index is its
      // TArchiveColumn.
      SortBy(static_cast<TArchiveColumn>(reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem));
      result = 0;
      return true;
    default:
      return false;
  }
}

void TArchiveView::Focus() {
  // A hidden list must not take the keys, and after Clear it is hidden.
  if (FList && IsWindowVisible(FList)) SetFocus(FList);
}

TViewFacts TArchiveView::Facts() const {
  TViewFacts facts;
  facts.emplace_back(L"Shown as", L"Archive listing");
  // libarchive's own name of the format tells the first entry's compression, not the
  // archive's: only the short name is given.
  facts.emplace_back(L"Format", FListing.Format);
  facts.emplace_back(L"Entries", GroupedNumber(FListing.Rows) + (FDone ? L"" : L" so far"));
  facts.emplace_back(L"Files", GroupedNumber(FListing.Files));
  facts.emplace_back(L"Folders", GroupedNumber(FListing.Folders));
  facts.emplace_back(L"Size of the files", SizeText(FListing.TotalSize));
  facts.emplace_back(L"Size of the archive", SizeText(FListing.Packed));
  const std::wstring volume = VolumeNote(FFileName);
  if (!volume.empty()) facts.emplace_back(L"Volume", volume);
  facts.emplace_back(L"Listing", FSummary);
  return facts;
}

// Gives positions on screen in ascending order, not indices into FRows; they hold only until the
// next sort or batch.
std::vector<int> TArchiveView::SelectedRows() const {
  std::vector<int> rows;
  if (!FList) return rows;
  for (int i = ListView_GetNextItem(FList, -1, LVNI_SELECTED); i >= 0;
       i = ListView_GetNextItem(FList, i, LVNI_SELECTED))
    rows.push_back(i);
  return rows;
}

std::string TArchiveView::Text() {
  std::wstring text;
  for (uint32_t row : FOrder) text += ArchiveRowText(FRows[row]) + L"\r\n";
  return Utf16ToUtf8(text);
}

void TArchiveView::SelectAll() {
  // Index -1 addresses all items in one call.
  if (FList) ListView_SetItemState(FList, -1, LVIS_SELECTED, LVIS_SELECTED);
}

void TArchiveView::Copy() {
  std::wstring text;
  for (int row : SelectedRows())
    if (static_cast<size_t>(row) < FOrder.size()) text += ArchiveRowText(Row(row)) + L"\r\n";
  // With nothing selected the clipboard keeps what it had.
  if (!text.empty()) SetClipboardText(Host().Handle(), text);
}

// Looks only at the entries' paths and moves both selection and focus to the hit, so a repeated
// search goes on from there.
bool TArchiveView::SearchText(const std::wstring& text, bool matchCase, bool wholeWords,
                              bool backwards, bool fromCaret) {
  if (!FList || text.empty() || FOrder.empty()) return false;
  const std::wstring needle = matchCase ? text : Lowered(text);
  const auto count = static_cast<int64_t>(FOrder.size());
  const int focused = ListView_GetNextItem(FList, -1, LVNI_FOCUSED);
  const int64_t step = backwards ? -1 : 1;
  // With row 4 focused, the search starts at 4 when fromCaret is set, otherwise at 5, or at 3 when
  // going backwards. Without a focused row it starts at the end it comes from.
  int64_t at = focused < 0 ? (backwards ? count - 1 : 0) : focused + (fromCaret ? 0 : step);
  // Round from the other end once.
  for (int64_t tried = 0; tried < count; ++tried, at += step) {
    // In C++ the remainder of a negative number is negative, hence the added count: of 10 rows, -1
    // becomes 9 and 10 becomes 0. The loop tries each row once, the focused one last if it was
    // skipped at the start.
    at = (at % count + count) % count;
    const std::wstring& name = Row(static_cast<size_t>(at)).Path;
    if (!NameMatches(matchCase ? name : Lowered(name), needle, wholeWords)) continue;
    // Clears the whole selection first, so that the hit is the only row a following Copy takes.
    ListView_SetItemState(FList, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(FList, static_cast<int>(at), LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(FList, static_cast<int>(at), FALSE);
    return true;
  }
  return false;
}

}  // namespace glint
