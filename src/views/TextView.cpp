#include "views/TextView.h"

#include <commctrl.h>

#include <algorithm>

#include "LexerCatalogue.h"
#include "SciLexer.h"
#include "Scintilla.h"
#include "platform/FaultGuard.h"
#include "platform/OSError.h"
#include "platform/TextConv.h"
#include "platform/gui/Color.h"
#include "views/FileFacts.h"

extern "C" int Scintilla_RegisterClasses(void* hInstance);

namespace glint {

namespace {

constexpr int kEditorId = 1;

bool DarkBackground(COLORREF c) {
  return GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114 < 128 * 1000;
}

struct TKindLook {
  COLORREF Light, Dark;
  bool Bold, Italic;
};

TKindLook LookOf(TTokenKind kind) {
  switch (kind) {
    case TTokenKind::tkComment:
      return {RGB(0, 128, 0), RGB(106, 153, 85), false, true};
    case TTokenKind::tkString:
      return {RGB(163, 21, 21), RGB(206, 145, 120), false, false};
    case TTokenKind::tkNumber:
      return {RGB(9, 134, 88), RGB(181, 206, 168), false, false};
    case TTokenKind::tkKeyword:
      return {RGB(0, 0, 205), RGB(86, 156, 214), true, false};
    case TTokenKind::tkKeyword2:
      return {RGB(38, 127, 153), RGB(78, 201, 176), false, false};
    case TTokenKind::tkPreprocessor:
      return {RGB(128, 0, 128), RGB(197, 134, 192), false, false};
    case TTokenKind::tkOperator:
      return {RGB(64, 64, 64), RGB(212, 212, 212), false, false};
    case TTokenKind::tkTag:
      return {RGB(128, 0, 0), RGB(86, 156, 214), false, false};
    case TTokenKind::tkAttribute:
      return {RGB(200, 0, 0), RGB(156, 220, 254), false, false};
    case TTokenKind::tkAdded:
      return {RGB(0, 128, 0), RGB(87, 166, 74), false, false};
    case TTokenKind::tkDeleted:
      return {RGB(180, 0, 0), RGB(244, 71, 71), false, false};
    case TTokenKind::tkHeading:
      return {RGB(0, 0, 139), RGB(86, 156, 214), true, false};
    case TTokenKind::tkError:
      return {RGB(200, 0, 0), RGB(244, 71, 71), false, false};
  }
  return {RGB(0, 0, 0), RGB(255, 255, 255), false, false};
}

// The component shows an empty system caret while it has the focus (it tells screen readers
// and input methods where the caret is), and the system blinks it: under Wine each blink is a
// drawing on the window and a round trip to the X server, twice a second. Hidden, the caret
// keeps its place and costs nothing. The component makes it anew when it gets the focus and
// when it paints with a new line height (after a zoom by key or wheel).
LRESULT CALLBACK QuietSystemCaret(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  const LRESULT result = DefSubclassProc(wnd, msg, wp, lp);
  switch (msg) {
    case WM_SETFOCUS:
    case WM_PAINT:
      if (GetFocus() == wnd) HideCaret(wnd);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(wnd, &QuietSystemCaret, 0);
      break;
  }
  return result;
}

}  // namespace

TTextView::TTextView(TCustomControl& host) : TView(host) {}

TTextView::~TTextView() {
  FViewer.reset();
  DestroyEditor();
}

// The component's window procedure and its lexers run inside: a hang there is a hang of the
// text view for the watcher, and a fault an error of the text view, whichever message or call
// led there.
template <typename F>
auto TTextView::Touch(F&& touch) -> decltype(touch()) {
  const TForeignCall mark(TForeignKind::fkTextView, FViewerName, FFileName);
  try {
    return GuardedCall(std::forward<F>(touch));
  } catch (const EExternal&) {
    FFaulted = true;
    throw;
  }
}

intptr_t TTextView::Call(unsigned message, uintptr_t wParam, intptr_t lParam) {
  EditorNeeded();
  const TDirect direct = FDirect;
  const intptr_t pointer = FDirectPointer;
  return Touch([=] { return direct(pointer, message, wParam, lParam); });
}

// The component is made when a text is first shown (start-up does without it), and made
// afresh after a fault inside it, whose state nobody knows.
void TTextView::EditorNeeded() {
  if (FEditor && !FFaulted) return;
  DestroyEditor();
  FFaulted = false;
  Host().HandleNeeded();
  static const bool registered = Scintilla_RegisterClasses(ModuleInstance()) != 0;
  if (!registered) RaiseLastOSError();
  RECT r;
  GetClientRect(Host().Handle(), &r);
  const HWND parent = Host().Handle();
  const HWND editor = Touch([=] {
    return CreateWindowExW(
        0, kEditorClass, L"", WS_CHILD | WS_VSCROLL | WS_HSCROLL | WS_CLIPSIBLINGS, 0, 0, r.right,
        r.bottom, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditorId)),
        ModuleInstance(), nullptr);
  });
  if (!editor) RaiseLastOSError();
  FEditor = editor;
  FShown = false;
  SetWindowSubclass(editor, &QuietSystemCaret, 0, 0);
  FDirect = reinterpret_cast<TDirect>(
      Touch([=] { return SendMessageW(editor, SCI_GETDIRECTFUNCTION, 0, 0); }));
  FDirectPointer = static_cast<intptr_t>(
      Touch([=] { return SendMessageW(editor, SCI_GETDIRECTPOINTER, 0, 0); }));
  // A viewer: no caret blink (idle costs nothing), no undo, no notifications of changes.
  Call(SCI_SETCARETPERIOD, 0);
  Call(SCI_SETMODEVENTMASK, 0);
  Call(SCI_SETMARGINWIDTHN, 1, 0);
  Call(SCI_SETSCROLLWIDTHTRACKING, 1);
  Call(SCI_SETSCROLLWIDTH, 1);
  Call(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
  Call(SCI_SETIDLESTYLING, SC_IDLESTYLING_NONE);
  // Ctrl and the main keyboard's plus and minus zoom, as the keypad's do.
  Call(SCI_ASSIGNCMDKEY, VK_OEM_PLUS + (SCMOD_CTRL << 16), SCI_ZOOMIN);
  Call(SCI_ASSIGNCMDKEY, VK_OEM_MINUS + (SCMOD_CTRL << 16), SCI_ZOOMOUT);
  Call(SCI_ASSIGNCMDKEY, '0' + (SCMOD_CTRL << 16), SCI_SETZOOM);
  Layout();
}

// A component that faults again as it goes is let go all the same: its window is gone or
// as good as gone.
void TTextView::DestroyEditor() noexcept {
  if (!FEditor) return;
  FViewer.reset();
  const HWND editor = FEditor;
  FEditor = nullptr;
  FDirect = nullptr;
  FDirectPointer = 0;
  try {
    Touch([=] { return DestroyWindow(editor); });
  } catch (...) {
  }
}

// The line under a compressed stream's text: where the cap or a break cut it.
std::wstring StreamNote(const TStreamResult& stream) {
  if (stream.Broken)
    return L"The " + stream.Compression + L" stream breaks after " + FormatBytes(stream.Bytes) +
           L": " + stream.Problem;
  if (stream.Cut)
    return L"First " + FormatBytes(stream.Bytes) + L" of the decompressed text shown.";
  return {};
}

void TTextView::ShowPiece(const std::wstring& fileName, const TTextPiece& piece) {
  if (piece.First) {
    NewDocument(fileName, piece);
  } else {
    // Once the first screen is up, room for all the text that will come: grown piece by
    // piece, the document would hold its old and its new buffer together at each step.
    if (FBytesShown <= TTextReader::kFirstBytes)
      Call(SCI_ALLOCATE, static_cast<uintptr_t>(std::min<uint64_t>(piece.Stream.Compression.empty()
                                                                       ? piece.FileSize
                                                                       : TTextReader::kTextCap,
                                                                   TTextReader::kTextCap) +
                                                (64u << 10)));
    Append(piece.Text);
  }
  FSniff = piece.Sniff;
  FEndings = piece.Endings;
  FComplete = piece.Final;
  FBytesShown = piece.BytesShown;
  FStream = piece.Stream;
  if (!FStream.Compression.empty())
    FCutNote = StreamNote(FStream);
  else
    FCutNote = piece.Cut ? L"First " + FormatBytes(piece.BytesShown) + L" of " +
                               FormatBytes(piece.FileSize) + L" shown."
                         : L"";
  FWrapNote = piece.LinesWrapped == 0
                  ? L""
                  : L"Lines longer than " + std::to_wstring(TTextReader::kLongLine) +
                        L" characters are shown wrapped.";
  if (piece.Final) {
    const intptr_t lines = Call(SCI_GETLINECOUNT);
    std::string widest = std::to_string(lines);
    widest.insert(widest.begin(), '_');
    Call(SCI_SETMARGINWIDTHN, 0,
         Call(SCI_TEXTWIDTH, STYLE_LINENUMBER, reinterpret_cast<intptr_t>(widest.c_str())));
  }
  if (!FViewer) FViewer.emplace(TForeignKind::fkTextView, FViewerName);
  FViewer->SetWindow(FEditor);
  FViewer->SetFile(FFileName);
  ShowEditor(true);
  Layout();
}

void TTextView::ShowEditor(bool show) {
  if (!FEditor || FShown == show) return;
  const HWND editor = FEditor;
  FShown = show;
  Touch([=] { return ShowWindow(editor, show ? SW_SHOWNA : SW_HIDE); });
  // The component keeps its scroll bars as it last decided them; a text set while it was
  // hidden left them as the empty document had them (under Wine they stayed hidden): it
  // decides them again as it shows.
  if (show) {
    Call(SCI_SETVSCROLLBAR, 0);
    Call(SCI_SETVSCROLLBAR, 1);
  }
}

// The old text's memory goes with its document.
void TTextView::Clear() {
  FCutNote.clear();
  FWrapNote.clear();
  FBytesShown = 0;
  FSniff = {};
  FEndings = {};
  FComplete = false;
  if (FFaulted) {
    DestroyEditor();
  } else if (FEditor) {
    Call(SCI_SETDOCPOINTER, 0, 0);
    ShowEditor(false);
  }
  FViewer.reset();
}

void TTextView::NewDocument(const std::wstring& fileName, const TTextPiece& piece) {
  FFileName = fileName;
  EditorNeeded();
  // A compressed stream's text is coloured as the name inside says: data.json.zst as JSON.
  FHighlight = HighlightFor(piece.Stream.Compression.empty() ? fileName : piece.Stream.InnerName,
                            std::string_view(piece.Text).substr(0, 512));
  // Text without colours keeps no style beside each byte: half the memory.
  const intptr_t document =
      Call(SCI_CREATEDOCUMENT, 0,
           FHighlight.Lexer ? SC_DOCUMENTOPTION_DEFAULT : SC_DOCUMENTOPTION_STYLES_NONE);
  Call(SCI_SETDOCPOINTER, 0, document);
  Call(SCI_RELEASEDOCUMENT, 0, document);
  Call(SCI_SETCODEPAGE, SC_CP_UTF8);
  Call(SCI_SETUNDOCOLLECTION, 0);
  Call(SCI_SETTABWIDTH, 4);
  Call(SCI_SETWRAPMODE, FWordWrap ? SC_WRAP_WORD : SC_WRAP_NONE);
  ApplyHighlight(FHighlight);
  Append(piece.Text);
  Call(SCI_GOTOPOS, 0);
}

void TTextView::ApplyHighlight(const THighlight& highlight) {
  const COLORREF back = GetSysColor(COLOR_WINDOW), fore = GetSysColor(COLOR_WINDOWTEXT);
  const bool dark = DarkBackground(back);
  const std::string face = Utf16ToUtf8(MonospacedFace());
  Call(SCI_STYLERESETDEFAULT);
  Call(SCI_STYLESETFONT, STYLE_DEFAULT, reinterpret_cast<intptr_t>(face.c_str()));
  Call(SCI_STYLESETSIZE, STYLE_DEFAULT, kViewFontPoints);
  Call(SCI_STYLESETFORE, STYLE_DEFAULT, fore);
  Call(SCI_STYLESETBACK, STYLE_DEFAULT, back);
  Call(SCI_STYLECLEARALL);
  Call(SCI_STYLESETFORE, STYLE_LINENUMBER, GetSysColor(COLOR_GRAYTEXT));
  Call(SCI_STYLESETBACK, STYLE_LINENUMBER, GetSysColor(COLOR_BTNFACE));
  Call(SCI_SETILEXER, 0,
       reinterpret_cast<intptr_t>(highlight.Lexer ? GlintCreateLexer(highlight.Lexer) : nullptr));
  if (highlight.Keywords) Call(SCI_SETKEYWORDS, 0, reinterpret_cast<intptr_t>(highlight.Keywords));
  if (highlight.Keywords2)
    Call(SCI_SETKEYWORDS, 1, reinterpret_cast<intptr_t>(highlight.Keywords2));
  for (const TStyleKind& style : highlight.Styles) {
    const TKindLook look = LookOf(style.Kind);
    Call(SCI_STYLESETFORE, static_cast<uintptr_t>(style.Style), dark ? look.Dark : look.Light);
    if (look.Bold) Call(SCI_STYLESETBOLD, static_cast<uintptr_t>(style.Style), 1);
    if (look.Italic) Call(SCI_STYLESETITALIC, static_cast<uintptr_t>(style.Style), 1);
  }
}

void TTextView::Append(const std::string& text) {
  Call(SCI_SETREADONLY, 0);
  Call(SCI_APPENDTEXT, text.size(), reinterpret_cast<intptr_t>(text.data()));
  Call(SCI_SETREADONLY, 1);
}

int TTextView::NoteHeight() const { return NoteText().empty() ? 0 : Host().Scale(20); }

void TTextView::Layout() {
  if (!FEditor || !Host().Handle()) return;
  RECT r;
  GetClientRect(Host().Handle(), &r);
  const HWND editor = FEditor;
  const int width = r.right, height = std::max<int>(0, r.bottom - NoteHeight());
  Touch([=] { return MoveWindow(editor, 0, 0, width, height, TRUE); });
}

// The first screen is drawn before the rest of the text, whose pieces may already wait in
// the queue ahead of the paint. The window procedure is called right above the guard, as
// the message loop does with a viewer's paint: Wine's dispatch of a paint would swallow a
// fault, and the window, never validated, would paint again at once.
void TTextView::PaintNow() {
  if (!FEditor || !GetUpdateRect(FEditor, nullptr, FALSE)) return;
  const HWND editor = FEditor;
  const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(editor, GWLP_WNDPROC));
  try {
    Touch([=] { return CallWindowProcW(proc, editor, WM_PAINT, 0, 0); });
  } catch (const EExternal&) {
    ValidateRect(editor, nullptr);
    throw;
  }
}

void TTextView::Paint(HDC dc, const RECT& area) {
  if (NoteHeight() == 0) return;
  RECT note{area.left, area.bottom - NoteHeight(), area.right, area.bottom};
  FillSolid(dc, note, 0xFF000000 | COLOR_INFOBK);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  note.left += Host().Scale(6);
  const std::wstring text = NoteText();
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &note,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void TTextView::Focus() {
  if (!FEditor) return;
  const HWND editor = FEditor;
  Touch([=] { return ::SetFocus(editor); });
}

std::string TTextView::Text() {
  if (!FEditor) return {};
  const auto length = static_cast<size_t>(Call(SCI_GETLENGTH));
  const auto* chars = reinterpret_cast<const char*>(Call(SCI_GETCHARACTERPOINTER));
  return chars ? std::string(chars, length) : std::string();
}

bool TTextView::SearchText(const std::wstring& text, bool matchCase, bool wholeWords,
                           bool backwards, bool fromCaret) {
  if (!FEditor || text.empty()) return false;
  const std::string needle = Utf16ToUtf8(text);
  Call(SCI_SETSEARCHFLAGS,
       (matchCase ? SCFIND_MATCHCASE : 0) | (wholeWords ? SCFIND_WHOLEWORD : 0));
  const intptr_t length = Call(SCI_GETLENGTH);
  const intptr_t selStart = Call(SCI_GETSELECTIONSTART), selEnd = Call(SCI_GETSELECTIONEND);
  auto search = [&](intptr_t from, intptr_t to) {
    Call(SCI_SETTARGETRANGE, static_cast<uintptr_t>(from), to);
    return Call(SCI_SEARCHINTARGET, needle.size(), reinterpret_cast<intptr_t>(needle.c_str()));
  };
  intptr_t found;
  if (backwards) {
    found = search(fromCaret ? selEnd : selStart, 0);
    if (found < 0) found = search(length, 0);  // round from the end
  } else {
    found = search(fromCaret ? selStart : selEnd, length);
    if (found < 0) found = search(0, length);  // round from the top
  }
  if (found < 0) return false;
  Call(SCI_SETSEL, static_cast<uintptr_t>(Call(SCI_GETTARGETSTART)), Call(SCI_GETTARGETEND));
  Call(SCI_SCROLLCARET);
  return true;
}

void TTextView::SelectAll() {
  if (FEditor) Call(SCI_SELECTALL);
}

// The component puts the selection on the clipboard as Unicode text.
void TTextView::Copy() {
  if (FEditor) Call(SCI_COPY);
}

void TTextView::SetWordWrap(bool value) {
  FWordWrap = value;
  if (FEditor && !FFaulted) Call(SCI_SETWRAPMODE, value ? SC_WRAP_WORD : SC_WRAP_NONE);
}

TViewFacts TTextView::Facts() const {
  TViewFacts facts;
  facts.emplace_back(L"Shown as", L"Text");
  facts.emplace_back(L"Encoding",
                     EncodingName(FSniff.Encoding) + L" (" + EncodingReason(FSniff) + L")");
  facts.emplace_back(L"Line endings", FEndings.Describe());
  facts.emplace_back(L"Lines read",
                     GroupedNumber(FEndings.Lines()) + (FComplete ? L"" : L" so far"));
  facts.emplace_back(
      L"Colours",
      std::wstring(FHighlight.Language) +
          (FHighlight.Lexer ? L" (lexer \"" + Utf8ToUtf16(FHighlight.Lexer) + L"\")" : L""));
  if (!FStream.Compression.empty()) {
    facts.emplace_back(L"Compression", FStream.Compression);
    facts.emplace_back(
        L"Name inside",
        FStream.InnerName + (FStream.InnerNameStored ? L"" : L" (from the file's name)"));
    facts.emplace_back(L"Decompressed", SizeText(FStream.Bytes) + (FStream.Cut ? L" shown" : L""));
  }
  facts.emplace_back(L"Cut", FCutNote.empty() ? L"no: the whole file is shown" : FCutNote);
  return facts;
}

}  // namespace glint
