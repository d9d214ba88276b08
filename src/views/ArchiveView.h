#pragma once
// The listing of an archive: one row per entry in a list that holds no items of its own
// (the rows are ours, the list asks for what it shows), under a line that says what the
// archive is and sums it up, growing while the listing goes on. The listing is read beside
// the user-interface thread (TArchiveLister) from the moment the reader finds an archive;
// Clear stops it. Sorting by a click on a column's header, copy of the selected rows as
// tab-separated text, and find in the names, as the text view finds.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "views/ArchiveLister.h"
#include "views/View.h"

namespace glint {

// Child window ids in the viewer's window, for other programs and tests.
inline constexpr int kArchiveSummaryId = 3001;
inline constexpr int kArchiveListId = 3002;

enum class TArchiveColumn { acName, acSize, acPacked, acModified, acKind };

// What a file's name says of it as a volume of an archive in several ("backup.part2.rar",
// "photos.7z.003", "old.r01", "mail.zip" beside "mail.z01"): a note for the summary, or empty.
std::wstring VolumeNote(const std::wstring& FileName);

// The text of a row's cell as the list shows it, and a row as tab-separated text.
std::wstring ArchiveCellText(const TArchiveEntry& Entry, TArchiveColumn Column);
std::wstring ArchiveRowText(const TArchiveEntry& Entry);
// Whether a before b when sorted by Column (ties keep the archive's order: a stable sort).
bool ArchiveRowLess(const TArchiveEntry& A, const TArchiveEntry& B, TArchiveColumn Column);

class TArchiveView final : public TView {
 public:
  explicit TArchiveView(TCustomControl& Host);
  ~TArchiveView() override;

  TTextViewMode Mode() const override { return TTextViewMode::tvArchive; }
  void ShowPiece(const std::wstring& FileName, const TTextPiece& Piece) override;
  void Clear() override;
  void Layout() override;
  bool Message(UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) override;
  void Focus() override;
  TViewFacts Facts() const override;

  bool HasText() const override { return true; }
  std::string Text() override;
  bool SearchText(const std::wstring& Text, bool MatchCase, bool WholeWords, bool Backwards,
                  bool FromCaret) override;
  void SelectAll() override;
  void Copy() override;

  // For tests and benchmarks: the line above the list, the rows as shown (sorted), whether
  // the listing still goes on, the lister's costs.
  const std::wstring& Summary() const { return FSummary; }
  size_t RowCount() const { return FOrder.size(); }
  const TArchiveEntry& Row(size_t Shown) const { return FRows[FOrder[Shown]]; }
  bool Listing() const { return FLister.Busy(); }
  const TArchiveLister& Lister() const { return FLister; }
  // Sorts by Column as a click on its header does (a second click reverses).
  void SortBy(TArchiveColumn Column);

 private:
  void WindowsNeeded();
  void Arrived(TListBatch& Batch);
  void SetSummary();
  void Sorted(size_t From);
  void DispInfo(NMLVDISPINFOW& Info);
  std::vector<int> SelectedRows() const;

  HWND FSummaryWindow = nullptr;
  HWND FList = nullptr;
  TArchiveLister FLister;
  std::wstring FFileName;
  std::vector<TArchiveEntry> FRows;  // in archive order
  std::vector<uint32_t> FOrder;      // the rows as shown
  TArchiveListing FListing;
  std::wstring FFailure;
  bool FDone = false;
  std::wstring FSummary;
  bool FSorted = false;
  TArchiveColumn FSortColumn = TArchiveColumn::acName;
  bool FDescending = false;
  std::wstring FCell;  // the text the list asked for last, alive until it asks again
};

}  // namespace glint
