#pragma once
// Our own viewer, for files that no preview handler, plugin or picture decoder takes: the
// text in the Scintilla component, coloured by Lexilla's lexers and read-only; a hex view
// that reads from the file only the lines on screen; or a card for what has nothing to read.
// What it shows is handed to it by the reader (TTextReader); the calls into the component
// are guarded and marked as calls of a viewer, since its lexers read outside bytes.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ForeignCall.h"
#include "platform/Handles.h"
#include "platform/gui/CustomControl.h"
#include "textview/Highlight.h"
#include "textview/TextReader.h"

namespace glint {

inline constexpr wchar_t kTextViewerClass[] = L"TTextViewer";
// Scintilla's window class; the text view's window, for other programs and tests.
inline constexpr wchar_t kEditorClass[] = L"Scintilla";
// The name under which the component's calls and windows are marked.
inline constexpr wchar_t kTextViewName[] = L"Scintilla";

enum class TTextViewMode { tvNone, tvText, tvHex, tvCard };

class TTextViewer : public TCustomControl {
 public:
  explicit TTextViewer(TComponent* AOwner);
  ~TTextViewer() override;

  TTextViewMode Mode() const { return FMode; }
  const std::wstring& FileName() const { return FFileName; }

  // Shows a piece from the reader: the first of a text starts it, later ones append.
  void ShowPiece(const std::wstring& FileName, const TTextPiece& Piece);
  // Lets go of what was shown: its document, its file.
  void Clear();
  // Paints what it shows now, instead of after the messages waiting in the queue.
  void PaintNow();

  // What the keys ask, as a Lister plugin is asked.
  bool SearchText(const std::wstring& Text, bool MatchCase, bool WholeWords, bool Backwards,
                  bool FromCaret);
  void SelectAll();
  void Copy();
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // The keys go to the text or the hex view; a card leaves them where they are.
  void FocusView();

  // The text that the view holds, as UTF-8.
  std::string Text();
  HWND EditorWindow() const { return FEditor; }
  // The first offset on screen in the hex view.
  uint64_t HexTopOffset() const { return FHexTop * kHexBytesPerLine; }
  // The lines of the card, as painted.
  const std::vector<std::wstring>& CardLines() const { return FCardLines; }
  // The line that says that the text was cut; empty when it was not.
  const std::wstring& CutNote() const { return FCutNote; }
  // The line under the text: the cut, and lines shown wrapped.
  std::wstring NoteText() const {
    return FCutNote + (FCutNote.empty() || FWrapNote.empty() ? L"" : L" ") + FWrapNote;
  }
  // What Image Info shows: name and value, in order.
  std::vector<std::pair<std::wstring, std::wstring>> Facts() const;

  static constexpr uint64_t kHexBytesPerLine = 16;

 protected:
  void Paint() override;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  intptr_t Call(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
  void EditorNeeded();
  void NewDocument(const std::wstring& FileName, const TTextPiece& Piece);
  void ApplyHighlight(const THighlight& Highlight);
  void Append(const std::string& Text);
  void SetMode(TTextViewMode Mode);
  void LayoutChildren();
  int NoteHeight() const;
  HFONT MonoFont();
  int HexLineHeight();
  uint64_t HexLines() const;
  int HexVisibleLines();
  void HexScrollTo(uint64_t Line);
  void UpdateHexScrollBar();
  void PaintHex(HDC DC, const RECT& Area);
  void PaintCard(HDC DC, const RECT& Area);
  void PaintNote(HDC DC, const RECT& Area);
  bool HexKey(WPARAM Key);

  TTextViewMode FMode = TTextViewMode::tvNone;
  std::wstring FFileName;
  std::wstring FViewerName = kTextViewName;
  HWND FEditor = nullptr;
  // Listed while the component shows a text: a message to its window is then its call.
  std::optional<TForeignViewer> FViewer;
  using TDirect = intptr_t (*)(intptr_t, unsigned, uintptr_t, intptr_t);
  TDirect FDirect = nullptr;
  intptr_t FDirectPointer = 0;
  bool FWordWrap = false;

  // Text
  THighlight FHighlight;
  TSniff FSniff;
  TLineEndings FEndings;
  uint64_t FFileSize = 0;
  uint64_t FBytesShown = 0;
  bool FComplete = false;
  std::wstring FCutNote;
  std::wstring FWrapNote;

  // Hex
  uint64_t FHexTop = 0;
  int FWheelDelta = 0;

  // Card
  TFileCard FCard;
  std::vector<std::wstring> FCardLines;

  TGdiObject FMonoFont;
  int FMonoFontPPI = 0;
  std::wstring FMonoFace;
};

// "812 MB", "4.2 KB", "17 bytes".
std::wstring FormatBytes(uint64_t Bytes);

}  // namespace glint
