#pragma once
// The facts card: what a file that our own viewer can tell about (a program, a font, a song)
// is, as a title, sections of name and value rows, and a drawing beside them (a font's
// sample, a cover). The card is read on the text reader's thread (TTextReader), whose file
// handle it reads through and closes before the card is shown, and a new highlight cancels
// it like any reading.
//
// A new kind of card plugs in with one row in the table of FactsKinds.cpp: a name (the
// watcher's "card of <name>" when it faults), a test of the file's first bytes (its
// signature, never its name) and a reader that fills a TFactsCard from an IByteSource of the
// whole file. The reader runs guarded and marked on the reader's thread; it checks Cancel
// between its steps and says in Facts.Problems what it could not read. A drawing is a
// TFactsDrawing of its own, made on that thread and freed with the card, on whichever thread
// lets the card go last.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cards/ByteSource.h"
#include "cards/Facts.h"
#include "views/View.h"

namespace glint {

// What a card draws beside its rows. Sizes are device pixels.
class TFactsDrawing {
 public:
  virtual ~TFactsDrawing() = default;
  // Its size when it may be at most MaxWidth wide.
  virtual SIZE Extent(HDC DC, int MaxWidth, int PPI) = 0;
  virtual void Draw(HDC DC, const RECT& Box, int PPI) = 0;
};

struct TFactsCard {
  TFacts Facts;
  std::shared_ptr<TFactsDrawing> Drawing;
};

struct TFactsKind {
  const wchar_t* Name;
  // The file's first bytes (up to 64 KB, fewer for a small file) and its size.
  bool (*Claims)(const uint8_t* Head, size_t Size, uint64_t FileSize);
  void (*Read)(IByteSource& File, const std::wstring& FileName, TFactsCard& Card,
               const std::atomic<bool>& Cancel);
};

// The kind that claims the file, or null.
const TFactsKind* FactsKindFor(const uint8_t* Head, size_t Size, uint64_t FileSize);

class TFactsView final : public TView {
 public:
  using TView::TView;
  ~TFactsView() override;

  TTextViewMode Mode() const override { return TTextViewMode::tvFacts; }
  void ShowPiece(const std::wstring& FileName, const TTextPiece& Piece) override;
  void Clear() override;
  void Layout() override;
  void Paint(HDC DC, const RECT& Area) override;
  bool Message(UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) override;
  void Focus() override;
  TViewFacts Facts() const override;

  bool HasText() const override { return FCard != nullptr; }
  std::string Text() override;
  bool SearchText(const std::wstring& Text, bool MatchCase, bool WholeWords, bool Backwards,
                  bool FromCaret) override;
  void SelectAll() override;
  void Copy() override;

  const TFactsCard* Card() const { return FCard.get(); }
  // The card's text as copy takes it.
  std::wstring CardText() const;
  bool AllSelected() const { return FAllSelected; }

 private:
  struct TLine {
    enum TStyle { lsTitle, lsKind, lsProblem, lsSection, lsRow } Style;
    const std::wstring* Name;
    const std::wstring* Value;
  };
  void BuildLines();
  HFONT FontFor(TLine::TStyle Style);
  int ContentHeight(HDC DC, const RECT& Area, bool Draw);
  void ScrollTo(int Top);
  void UpdateScrollBar();

  std::shared_ptr<const TFactsCard> FCard;
  std::wstring FTitle;
  std::vector<TLine> FLines;
  int FTop = 0;
  int FHeight = 0;
  int FWheelDelta = 0;
  int FFound = -1;  // the line that find went to
  bool FAllSelected = false;
  TGdiObject FNormal, FBold, FTitleFont;
  int FFontsPPI = 0;
};

}  // namespace glint
