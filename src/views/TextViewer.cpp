/*
 * Routes pieces, painting, keys and queries to one current view, picked by the kind of each piece.
 * Views are made on first need and kept in FViews by mode, while FCurrent only points at the one
 * shown, so clearing drops the pointer and leaves the object for a later file. With no current
 * view the forwarding calls do nothing or return empty values.
 */
#include "views/TextViewer.h"

#include "platform/gui/Color.h"

namespace glint {

TTextViewer::TTextViewer(TComponent* AOwner) : TCustomControl(AOwner, kTextViewerClass) {
  SetColor(clWindow);
}

// The views go before the window they live in.
TTextViewer::~TTextViewer() {
  // Closing a view can send messages to this window, which still run WndProc here; with no current
  // view they go to the base class.
  FCurrent = nullptr;
  for (std::unique_ptr<TView>& view : FViews) view.reset();
}

TView& TTextViewer::ViewOf(TTextViewMode mode) {
  // The mode is the index, so tvHex uses place 2. It must not be tvNone, for which MakeView
  // returns null.
  std::unique_ptr<TView>& view = FViews.at(static_cast<size_t>(mode));
  if (!view) view = MakeView(mode, *this);
  return *view;
}

void TTextViewer::ShowPiece(const std::wstring& fileName, const TTextPiece& piece) {
  HandleNeeded();
  TView& view = ViewOf(ViewFor(piece));
  // Only a change of view clears the old one; a further piece of the same kind reaches a view that
  // still holds the earlier ones.
  if (FCurrent && FCurrent != &view) FCurrent->Clear();
  FCurrent = &view;
  FFileName = fileName;
  // SetWordWrap reaches only the view shown at the time, so a view that is new or was hidden gets
  // the setting here.
  view.SetWordWrap(FWordWrap);
  view.ShowPiece(fileName, piece);
  view.Layout();
  Invalidate();
}

void TTextViewer::Clear() {
  TView* shown = FCurrent;
  // Dropped before the view clears itself, so a message arriving meanwhile finds no current view.
  FCurrent = nullptr;
  FFileName.clear();
  if (shown) shown->Clear();
}

// The view's own windows first, each as its view touches them; then ours alone, since an
// update of a window also paints its children, outside any view's mark.
void TTextViewer::PaintNow() {
  if (FCurrent) FCurrent->PaintNow();
  // RedrawWindow takes a null window to mean the desktop, hence the check.
  if (Handle()) RedrawWindow(Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN);
}

void TTextViewer::ViewFaulted() {
  if (TTextView* text = Shown<TTextView>(TTextViewMode::tvText)) text->ComponentFaulted();
}

bool TTextViewer::SearchText(const std::wstring& text, bool matchCase, bool wholeWords,
                             bool backwards, bool fromCaret) {
  return FCurrent && FCurrent->SearchText(text, matchCase, wholeWords, backwards, fromCaret);
}

void TTextViewer::SelectAll() {
  if (FCurrent) FCurrent->SelectAll();
}

void TTextViewer::Copy() {
  if (FCurrent) FCurrent->Copy();
}

void TTextViewer::SetWordWrap(bool value) {
  FWordWrap = value;
  if (FCurrent) FCurrent->SetWordWrap(value);
}

void TTextViewer::FocusView() {
  if (FCurrent) FCurrent->Focus();
}

std::string TTextViewer::Text() { return FCurrent ? FCurrent->Text() : std::string(); }

TViewFacts TTextViewer::Facts() const { return FCurrent ? FCurrent->Facts() : TViewFacts(); }

HWND TTextViewer::EditorWindow() const {
  // Read from the view's place, not from FCurrent: the window is reported even while another view
  // is shown.
  const auto* text =
      static_cast<const TTextView*>(FViews[static_cast<size_t>(TTextViewMode::tvText)].get());
  return text ? text->EditorWindow() : nullptr;
}

uint64_t TTextViewer::HexTopOffset() const {
  const THexView* hex = Shown<THexView>(TTextViewMode::tvHex);
  // 0 means either the top of the file or no hex view shown.
  return hex ? hex->TopOffset() : 0;
}

std::vector<std::wstring> TTextViewer::HexRows() const {
  THexView* hex = Shown<THexView>(TTextViewMode::tvHex);
  return hex ? hex->VisibleRows() : std::vector<std::wstring>();
}

std::vector<std::wstring> TTextViewer::CardLines() const {
  const TCardView* card = Shown<TCardView>(TTextViewMode::tvCard);
  return card ? card->Lines() : std::vector<std::wstring>();
}

const TFactsView* TTextViewer::FactsView() const {
  return Shown<TFactsView>(TTextViewMode::tvFacts);
}

std::wstring TTextViewer::CutNote() const {
  const TTextView* text = Shown<TTextView>(TTextViewMode::tvText);
  return text ? text->CutNote() : std::wstring();
}

std::wstring TTextViewer::NoteText() const {
  const TTextView* text = Shown<TTextView>(TTextViewMode::tvText);
  return text ? text->NoteText() : std::wstring();
}

LRESULT TTextViewer::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: {
      const LRESULT r = TCustomControl::WndProc(msg, wParam, lParam);
      if (FCurrent) FCurrent->Layout();
      return r;
    }
    case kViewFactsChanged:
      if (OnFactsChanged) OnFactsChanged();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    // Handled before the view's Message, which therefore does not see left clicks.
    case WM_LBUTTONDOWN:
      ::SetFocus(Handle());
      return 0;
    default:
      break;
  }
  LRESULT result = 0;
  if (FCurrent && FCurrent->Message(msg, wParam, lParam, result)) return result;
  return TCustomControl::WndProc(msg, wParam, lParam);
}

void TTextViewer::Paint() {
  RECT r;
  GetClientRect(Handle(), &r);
  if (FCurrent) FCurrent->Paint(Canvas().Handle(), r);
}

}  // namespace glint
