#pragma once
// The text view: the file's text in the Scintilla component, coloured by Lexilla's lexers and
// read-only, with a line under it when the text was cut. The component styles outside bytes,
// so every touch of it (a call, its first paint, its move, show, focus and end) is marked as
// a viewer's call and guarded; after a fault inside it, the next text gets a fresh one.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "watch/ForeignCall.h"
#include "views/Highlight.h"
#include "views/View.h"

namespace glint {

// Scintilla's window class; the text view's window, for other programs and tests.
inline constexpr wchar_t kEditorClass[] = L"Scintilla";
// The name under which the component's calls and windows are marked.
inline constexpr wchar_t kTextViewName[] = L"Scintilla";

// The note under the text that a compressed stream holds; empty when it is whole.
std::wstring StreamNote(const TStreamResult& Stream);

class TTextView final : public TView {
 public:
  explicit TTextView(TCustomControl& Host);
  ~TTextView() override;

  TTextViewMode Mode() const override { return TTextViewMode::tvText; }
  void ShowPiece(const std::wstring& FileName, const TTextPiece& Piece) override;
  void Clear() override;
  void Layout() override;
  void Paint(HDC DC, const RECT& Area) override;
  void PaintNow() override;
  void Focus() override;
  TViewFacts Facts() const override;

  bool HasText() const override { return true; }
  std::string Text() override;
  bool SearchText(const std::wstring& Text, bool MatchCase, bool WholeWords, bool Backwards,
                  bool FromCaret) override;
  void SelectAll() override;
  void Copy() override;
  void SetWordWrap(bool Value) override;

  HWND EditorWindow() const { return FEditor; }
  // The line that says that the text was cut; empty when it was not.
  const std::wstring& CutNote() const { return FCutNote; }
  // The line under the text: the cut, and lines shown wrapped.
  std::wstring NoteText() const {
    return FCutNote + (FCutNote.empty() || FWrapNote.empty() ? L"" : L" ") + FWrapNote;
  }
  // Something inside the component faulted: the next text gets a fresh one.
  void ComponentFaulted() { FFaulted = true; }

 private:
  // Runs touch (one call that reaches the component's code) marked and guarded.
  template <typename F>
  auto Touch(F&& touch) -> decltype(touch());
  intptr_t Call(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
  void EditorNeeded();
  void DestroyEditor() noexcept;
  void NewDocument(const std::wstring& FileName, const TTextPiece& Piece);
  void ApplyHighlight(const THighlight& Highlight);
  void Append(const std::string& Text);
  void ShowEditor(bool Show);
  int NoteHeight() const;

  std::wstring FFileName;
  const std::wstring FViewerName = kTextViewName;
  HWND FEditor = nullptr;
  bool FFaulted = false;
  bool FShown = false;
  // Listed while the component shows a text: a message to its window is then its call.
  std::optional<TForeignViewer> FViewer;
  using TDirect = intptr_t (*)(intptr_t, unsigned, uintptr_t, intptr_t);
  TDirect FDirect = nullptr;
  intptr_t FDirectPointer = 0;
  bool FWordWrap = false;

  THighlight FHighlight;
  TSniff FSniff;
  TLineEndings FEndings;
  bool FComplete = false;
  uint64_t FBytesShown = 0;
  TStreamResult FStream;
  std::wstring FCutNote;
  std::wstring FWrapNote;
};

}  // namespace glint
