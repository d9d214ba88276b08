#pragma once
// Our own viewer, for files that no preview handler, plugin or picture decoder takes: the
// window that holds its views (the text, the hex view, the card: views/View.h) and shows the
// one that the reader's pieces ask for (ViewFor). What it shows is handed to it by the reader
// (TTextReader).
#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/CustomControl.h"
#include "views/CardView.h"
#include "views/FactsView.h"
#include "views/HexView.h"
#include "views/TextReader.h"
#include "views/TextView.h"
#include "views/View.h"

namespace glint {

inline constexpr wchar_t kTextViewerClass[] = L"TTextViewer";

class TTextViewer : public TCustomControl {
 public:
  explicit TTextViewer(TComponent* AOwner);
  ~TTextViewer() override;

  TTextViewMode Mode() const { return FCurrent ? FCurrent->Mode() : TTextViewMode::tvNone; }
  const std::wstring& FileName() const { return FFileName; }

  // Shows a piece from the reader in the view for what it holds: the first of a text starts
  // it, later ones append.
  void ShowPiece(const std::wstring& FileName, const TTextPiece& Piece);
  // Lets go of what was shown: its document, its file.
  void Clear();
  // Paints what it shows now, instead of after the messages waiting in the queue.
  void PaintNow();
  // A fault in a window of the view shown, seen by the message loop: a component that
  // faulted is not trusted with the next file.
  void ViewFaulted();

  // What the keys ask, as a Lister plugin is asked; a view without text does nothing.
  bool SearchText(const std::wstring& Text, bool MatchCase, bool WholeWords, bool Backwards,
                  bool FromCaret);
  void SelectAll();
  void Copy();
  bool HasText() const { return FCurrent && FCurrent->HasText(); }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // The keys go to the view shown; a card leaves them where they are.
  void FocusView();

  // The text that the view holds, as UTF-8.
  std::string Text();
  // What Image Info shows: name and value, in order.
  TViewFacts Facts() const;

  // For tests and other programs: the text view's component window, the first offset on
  // screen in the hex view and its lines, the card's lines, the text's cut note.
  HWND EditorWindow() const;
  uint64_t HexTopOffset() const;
  std::vector<std::wstring> HexRows() const;
  std::vector<std::wstring> CardLines() const;
  // The facts card shown, or null.
  const TFactsView* FactsView() const;
  std::wstring CutNote() const;
  // The line under the text: the cut, and lines shown wrapped.
  std::wstring NoteText() const;
  // The shown view's facts changed after its last piece arrived.
  std::function<void()> OnFactsChanged;
  // The view that shows the current file, for tests; null for none.
  TView* CurrentView() const { return FCurrent; }

 protected:
  void Paint() override;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // The view of that kind, made on first need.
  TView& ViewOf(TTextViewMode Mode);
  template <typename T>
  T* Shown(TTextViewMode Kind) const {
    return Mode() == Kind ? static_cast<T*>(FCurrent) : nullptr;
  }

  std::array<std::unique_ptr<TView>, static_cast<size_t>(TTextViewMode::tvArchive) + 1> FViews;
  TView* FCurrent = nullptr;
  std::wstring FFileName;
  bool FWordWrap = false;
};

}  // namespace glint
