/*
 * Shows one file at a time as styled text, a hex dump or a card of facts, and scrolls, paints and
 * searches whichever is up. ShowPiece is the way in: text pieces go into a Scintilla child window
 * made on first need, while hex rows and card lines are painted on the control itself. FMode
 * decides what answers keys, wheel, paint and queries, and SetMode shows or hides the child and
 * the scroll bar to match. The first text piece must precede the others, since it makes the
 * document they are appended to.
 */
#include "textview/TextViewer.h"

#include <algorithm>
#include <cstdio>

#include "LexerCatalogue.h"
#include "SciLexer.h"
#include "Scintilla.h"
#include "platform/FaultGuard.h"
#include "platform/FileName.h"
#include "platform/ForeignCall.h"
#include "platform/OSError.h"
#include "platform/TextConv.h"
#include "platform/gui/Color.h"

namespace glint {

namespace {

constexpr int kEditorId = 1;
// Shared by the text component's default style and the hex view's font, so that both views match.
constexpr int kFontPoints = 10;
// The scroll bar's positions are 32-bit: a longer file maps its lines onto this many.
constexpr uint64_t kScrollRange = 1u << 30;

// The first monospaced face that is installed: Consolas on Windows; a fresh Wine prefix has
// no Courier New, but fontconfig's Liberation Mono or DejaVu Sans Mono.
std::wstring MonospacedFace() {
  // The search runs once per process and its answer is kept, so a font installed later is not
  // noticed.
  static const std::wstring face = [] {
    const wchar_t* candidates[] = {L"Consolas", L"Cascadia Mono", L"Lucida Console",
                                   L"Courier New", L"Liberation Mono", L"DejaVu Sans Mono",
                                   L"Noto Mono", L"Courier"};
    const TWindowDC screen(nullptr);
    for (const wchar_t* candidate : candidates) {
      LOGFONTW lf{};
      lf.lfCharSet = DEFAULT_CHARSET;
      wcsncpy(lf.lfFaceName, candidate, LF_FACESIZE - 1);
      bool found = false;
      EnumFontFamiliesExW(
          screen.Get(), &lf,
          [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            // The callback runs only when the face exists, and one hit is enough: returning 0 ends
            // the enumeration. A missing face never calls it, which leaves found false.
            return 0;
          },
          reinterpret_cast<LPARAM>(&found), 0);
      if (found) return std::wstring(candidate);
    }
    // Nothing on the list is installed: the name is given anyway, and GDI picks its nearest
    // substitute.
    return std::wstring(L"Courier");
  }();
  return face;
}

bool DarkBackground(COLORREF c) {
  // The weights add up to 1000, so the sum is compared with 128 * 1000 instead of being divided.
  // RGB(30, 30, 30) gives 30000 and is dark; white gives 255000 and is not.
  return GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114 < 128 * 1000;
}

// Light and Dark name the background the colour is meant for, not the shade of the colour itself.
struct TKindLook {
  COLORREF Light, Dark;
  bool Bold, Italic;
};

TKindLook LookOf(TTokenKind kind) {
  switch (kind) {
    case TTokenKind::tkComment: return {RGB(0, 128, 0), RGB(106, 153, 85), false, true};
    case TTokenKind::tkString: return {RGB(163, 21, 21), RGB(206, 145, 120), false, false};
    case TTokenKind::tkNumber: return {RGB(9, 134, 88), RGB(181, 206, 168), false, false};
    case TTokenKind::tkKeyword: return {RGB(0, 0, 205), RGB(86, 156, 214), true, false};
    case TTokenKind::tkKeyword2: return {RGB(38, 127, 153), RGB(78, 201, 176), false, false};
    case TTokenKind::tkPreprocessor: return {RGB(128, 0, 128), RGB(197, 134, 192), false, false};
    case TTokenKind::tkOperator: return {RGB(64, 64, 64), RGB(212, 212, 212), false, false};
    case TTokenKind::tkTag: return {RGB(128, 0, 0), RGB(86, 156, 214), false, false};
    case TTokenKind::tkAttribute: return {RGB(200, 0, 0), RGB(156, 220, 254), false, false};
    case TTokenKind::tkAdded: return {RGB(0, 128, 0), RGB(87, 166, 74), false, false};
    case TTokenKind::tkDeleted: return {RGB(180, 0, 0), RGB(244, 71, 71), false, false};
    case TTokenKind::tkHeading: return {RGB(0, 0, 139), RGB(86, 156, 214), true, false};
    case TTokenKind::tkError: return {RGB(200, 0, 0), RGB(244, 71, 71), false, false};
  }
  // Reached by a kind that has no case above: plain text in black or white.
  return {RGB(0, 0, 0), RGB(255, 255, 255), false, false};
}

// An unset time (both halves zero) or one that cannot be converted gives an empty string. The
// conversion applies the daylight rule of the date itself, so a July file shows summer time even
// when read in January.
std::wstring DateText(const FILETIME& time) {
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return L"";
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return L"";
  wchar_t date[80] = L"", clock[80] = L"";
  // Both buffers start out empty, so a format call that fails leaves just its own half blank.
  GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 80, nullptr);
  GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &local, nullptr, clock, 80);
  return std::wstring(date) + L" " + clock;
}

// Names come out in table order: read-only plus archive gives "read-only, archive". Bits outside
// the table, such as the directory bit, are passed over, so "none" means none of these.
std::wstring AttributesText(DWORD attributes) {
  struct TName {
    DWORD Flag;
    const wchar_t* Name;
  };
  static constexpr TName kNames[] = {
      {FILE_ATTRIBUTE_READONLY, L"read-only"}, {FILE_ATTRIBUTE_HIDDEN, L"hidden"},
      {FILE_ATTRIBUTE_SYSTEM, L"system"},      {FILE_ATTRIBUTE_ARCHIVE, L"archive"},
      {FILE_ATTRIBUTE_COMPRESSED, L"compressed"}, {FILE_ATTRIBUTE_ENCRYPTED, L"encrypted"},
      {FILE_ATTRIBUTE_REPARSE_POINT, L"link"}, {FILE_ATTRIBUTE_OFFLINE, L"offline"},
      {FILE_ATTRIBUTE_SPARSE_FILE, L"sparse"}};
  std::wstring text;
  for (const TName& name : kNames) {
    if (!(attributes & name.Flag)) continue;
    if (!text.empty()) text += L", ";
    text += name.Name;
  }
  return text.empty() ? L"none" : text;
}

std::wstring Grouped(uint64_t value) {
  std::wstring digits = std::to_wstring(value);
  // Working from the right keeps the positions still to come valid after each insert: 1234567 gets
  // a comma at 4, then at 1, and becomes 1,234,567. Stopping at 0 keeps 123 from starting with a
  // comma.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), 1, L',');
  return digits;
}

std::vector<std::wstring> MakeCardLines(const TFileCard& card) {
  std::vector<std::wstring> lines;
  std::wstring name = ExtractFileName(card.Path);
  lines.push_back(name.empty() ? card.Path : name);
  if (!card.TypeName.empty()) lines.push_back(card.TypeName);
  if (!card.Problem.empty()) lines.push_back(card.Problem);
  if (card.Folder) {
    std::wstring content = Grouped(card.Files) + L" files, " + Grouped(card.Folders) +
                           L" folders, " + FormatBytes(card.TotalSize);
    // A count still running is worded as such even if CountCut is set. The time limit is named
    // only once counting is over, and then the figures are a lower bound.
    if (card.Counting)
      content += L" so far (counting)";
    else if (card.CountCut)
      content = L"At least " + content + L" (counting stopped after " +
                std::to_wstring(TTextReader::kCountMs / 1000) + L" s)";
    lines.push_back(content);
  } else if (card.Found) {
    lines.push_back(L"Size: " + FormatBytes(card.Size) + L" (" + Grouped(card.Size) + L" bytes)");
  }
  if (card.Found) {
    lines.push_back(L"Created: " + DateText(card.Created));
    lines.push_back(L"Modified: " + DateText(card.Modified));
    lines.push_back(L"Attributes: " + AttributesText(card.Attributes));
  }
  return lines;
}

}  // namespace

extern "C" int Scintilla_RegisterClasses(void* hInstance);

// One decimal below 10 and none from there on: 1536 gives "1.5 KB", 20480 gives "20 KB". The loop
// stops at the last unit, so larger values stay in TB with more digits.
std::wstring FormatBytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_wstring(bytes) + (bytes == 1 ? L" byte" : L" bytes");
  const wchar_t* units[] = {L"KB", L"MB", L"GB", L"TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  wchar_t text[32];
  swprintf(text, 32, value < 10 ? L"%.1f %ls" : L"%.0f %ls", value, units[unit]);
  return text;
}

TTextViewer::TTextViewer(TComponent* AOwner) : TCustomControl(AOwner, kTextViewerClass) {
  SetColor(clWindow);
}

TTextViewer::~TTextViewer() {
  // FViewer names the editor's window, so it goes before that window is destroyed.
  FViewer.reset();
  if (FEditor) DestroyWindow(FEditor);
}

// Makes the editor if there is none yet, so callers need not check. A caller that must not create
// it tests FEditor first, as SetWordWrap does.
intptr_t TTextViewer::Call(unsigned message, uintptr_t wParam, intptr_t lParam) {
  EditorNeeded();
  // The component styles the file's bytes: a fault or a hang inside is a viewer's.
  const TForeignCall mark(TForeignKind::fkTextView, FViewerName, FFileName);
  // Copied to locals so that the guarded lambda carries plain values and does not reach through
  // this.
  const TDirect direct = FDirect;
  const intptr_t pointer = FDirectPointer;
  return GuardedCall([=] { return direct(pointer, message, wParam, lParam); });
}

// The component is made when a text is first shown: start-up does without it.
void TTextViewer::EditorNeeded() {
  // This also ends a recursion: the Call lines below come back here, find FEditor set and go
  // straight on. For that reason FEditor, FDirect and FDirectPointer must be filled before the
  // first Call.
  if (FEditor) return;
  HandleNeeded();
  // Window classes belong to the process, so registration is tried once, however many viewers are
  // made.
  static const bool registered = Scintilla_RegisterClasses(ModuleInstance()) != 0;
  if (!registered) RaiseLastOSError();
  RECT r;
  GetClientRect(Handle(), &r);
  // Created without WS_VISIBLE: SetMode shows it when there is text to see.
  FEditor = CreateWindowExW(0, kEditorClass, L"",
                            WS_CHILD | WS_VSCROLL | WS_HSCROLL | WS_CLIPSIBLINGS, 0, 0,
                            r.right, r.bottom, Handle(),
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditorId)),
                            ModuleInstance(), nullptr);
  if (!FEditor) RaiseLastOSError();
  // These two go by SendMessageW because Call needs their answers. From then on messages reach the
  // component as plain function calls, which must come from the window's own thread.
  FDirect = reinterpret_cast<TDirect>(SendMessageW(FEditor, SCI_GETDIRECTFUNCTION, 0, 0));
  FDirectPointer = static_cast<intptr_t>(SendMessageW(FEditor, SCI_GETDIRECTPOINTER, 0, 0));
  // A viewer: no caret blink (idle costs nothing), no undo, no notifications of changes.
  Call(SCI_SETCARETPERIOD, 0);
  Call(SCI_SETMODEVENTMASK, 0);
  // Margin 1 is the symbol margin, which has a width by default. Line numbers live in margin 0,
  // sized in ShowPiece.
  Call(SCI_SETMARGINWIDTHN, 1, 0);
  Call(SCI_SETSCROLLWIDTHTRACKING, 1);
  // Tracking only ever widens the horizontal range, so it starts from 1 pixel. From the
  // component's much larger default, short text would scroll sideways into nothing.
  Call(SCI_SETSCROLLWIDTH, 1);
  Call(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
  Call(SCI_SETIDLESTYLING, SC_IDLESTYLING_NONE);
  // Ctrl and the main keyboard's plus and minus zoom, as the keypad's do.
  Call(SCI_ASSIGNCMDKEY, VK_OEM_PLUS + (SCMOD_CTRL << 16), SCI_ZOOMIN);
  Call(SCI_ASSIGNCMDKEY, VK_OEM_MINUS + (SCMOD_CTRL << 16), SCI_ZOOMOUT);
  // A bound key sends its message with zero arguments, so Ctrl+0 sets the zoom level to 0, the
  // normal size.
  Call(SCI_ASSIGNCMDKEY, '0' + (SCMOD_CTRL << 16), SCI_SETZOOM);
  LayoutChildren();
}

// Text arrives in several pieces and each one brings the running totals, so notes and facts are
// overwritten rather than added up. Hex and card need one call, though a card may be sent again
// with newer counts.
void TTextViewer::ShowPiece(const std::wstring& fileName, const TTextPiece& piece) {
  HandleNeeded();
  switch (piece.Kind) {
    case TTextPiece::pkText:
      if (piece.First) {
        NewDocument(fileName, piece);
      } else {
        // Once the first screen is up, room for all the text that will come: grown piece by
        // piece, the document would hold its old and its new buffer together at each step.
        if (FBytesShown <= TTextReader::kFirstBytes)
          Call(SCI_ALLOCATE, static_cast<uintptr_t>(
                                 std::min<uint64_t>(piece.FileSize, TTextReader::kTextCap) + (64u << 10)));
        Append(piece.Text);
      }
      FSniff = piece.Sniff;
      FEndings = piece.Endings;
      FFileSize = piece.FileSize;
      // Must stay after the SCI_ALLOCATE test above, which looks at the total left by the piece
      // before. Set earlier, it would already count this piece and the allocation could be missed.
      FBytesShown = piece.BytesShown;
      FComplete = piece.Final;
      FCutNote = piece.Cut ? L"First " + FormatBytes(piece.BytesShown) + L" of " +
                                 FormatBytes(piece.FileSize) + L" shown."
                           : L"";
      FWrapNote = piece.LinesWrapped == 0 ? L""
                                          : L"Lines longer than " +
                                                std::to_wstring(TTextReader::kLongLine) +
                                                L" characters are shown wrapped.";
      // The line count is final only now. The margin is measured for that number with an
      // underscore in front as padding: 12345 lines are measured as "_12345".
      if (piece.Final) {
        const intptr_t lines = Call(SCI_GETLINECOUNT);
        std::string widest = std::to_string(lines);
        widest.insert(widest.begin(), '_');
        Call(SCI_SETMARGINWIDTHN, 0,
             Call(SCI_TEXTWIDTH, STYLE_LINENUMBER, reinterpret_cast<intptr_t>(widest.c_str())));
      }
      SetMode(TTextViewMode::tvText);
      break;
    case TTextPiece::pkHex:
      // Clear wipes the name, size and sniff result too, so it has to come before they are filled
      // in.
      Clear();
      FFileName = fileName;
      FFileSize = piece.FileSize;
      FSniff = piece.Sniff;
      FHexTop = 0;
      SetMode(TTextViewMode::tvHex);
      // Has no effect outside hex mode, so it follows SetMode.
      UpdateHexScrollBar();
      break;
    case TTextPiece::pkCard:
      // A card for the path already shown is the same card with fresh figures: it is replaced in
      // place, without passing through the empty mode.
      if (piece.Card.Path != FCard.Path || FMode != TTextViewMode::tvCard) Clear();
      FFileName = fileName;
      FCard = piece.Card;
      FCardLines = MakeCardLines(FCard);
      SetMode(TTextViewMode::tvCard);
      break;
  }
  // A note may have appeared or gone with this piece, which changes the height left for the
  // editor.
  LayoutChildren();
  Invalidate();
}

// The first screen is drawn before the rest of the text, whose pieces may already wait in
// the queue ahead of the paint.
void TTextViewer::PaintNow() {
  // UpdateWindow paints at once instead of waiting for the queue. It does not reach into child
  // windows, so the editor gets its own call.
  if (Handle()) UpdateWindow(Handle());
  if (FEditor && FMode == TTextViewMode::tvText) UpdateWindow(FEditor);
}

void TTextViewer::Clear() {
  FCard = {};
  FCardLines.clear();
  FCutNote.clear();
  FWrapNote.clear();
  FSniff = {};
  FEndings = {};
  FFileSize = FBytesShown = 0;
  FComplete = false;
  // The old text's memory goes with its document.
  if (FEditor && FMode == TTextViewMode::tvText) Call(SCI_SETDOCPOINTER, 0, 0);
  // FMode is tested just above to see whether a text has to be dropped, so it changes only here.
  SetMode(TTextViewMode::tvNone);
  // Last, because Call passes FFileName on with every message, and dropping the document still
  // concerns the old file.
  FFileName.clear();
}

// A fresh document for each file, so that the memory of the last one is given back; a new
// document has no code page, lexer or read-only mark yet.
void TTextViewer::NewDocument(const std::wstring& fileName, const TTextPiece& piece) {
  FCard = {};
  FCardLines.clear();
  // Set before anything is sent to the editor, so that Call names the new file and not the last
  // one.
  FFileName = fileName;
  EditorNeeded();
  // The highlighting is chosen from the name and at most the first 512 bytes; a shorter text is
  // simply taken whole.
  FHighlight = HighlightFor(fileName, std::string_view(piece.Text).substr(0, 512));
  // Text without colours keeps no style beside each byte: half the memory.
  const intptr_t document = Call(SCI_CREATEDOCUMENT, 0,
                                 FHighlight.Lexer ? SC_DOCUMENTOPTION_DEFAULT : SC_DOCUMENTOPTION_STYLES_NONE);
  Call(SCI_SETDOCPOINTER, 0, document);
  // The new document starts with one reference, ours, and the view has just taken its own. Giving
  // ours back leaves the view as sole owner, so the next change of document frees the memory;
  // without this each file's text would leak.
  Call(SCI_RELEASEDOCUMENT, 0, document);
  Call(SCI_SETCODEPAGE, SC_CP_UTF8);
  Call(SCI_SETUNDOCOLLECTION, 0);
  Call(SCI_SETTABWIDTH, 4);
  Call(SCI_SETWRAPMODE, FWordWrap ? SC_WRAP_WORD : SC_WRAP_NONE);
  ApplyHighlight(FHighlight);
  Append(piece.Text);
  Call(SCI_GOTOPOS, 0);
}

void TTextViewer::ApplyHighlight(const THighlight& highlight) {
  const COLORREF back = GetSysColor(COLOR_WINDOW), fore = GetSysColor(COLOR_WINDOWTEXT);
  const bool dark = DarkBackground(back);
  if (FMonoFace.empty()) FMonoFace = MonospacedFace();
  const std::string face = Utf16ToUtf8(FMonoFace);
  Call(SCI_STYLERESETDEFAULT);
  Call(SCI_STYLESETFONT, STYLE_DEFAULT, reinterpret_cast<intptr_t>(face.c_str()));
  Call(SCI_STYLESETSIZE, STYLE_DEFAULT, kFontPoints);
  Call(SCI_STYLESETFORE, STYLE_DEFAULT, fore);
  Call(SCI_STYLESETBACK, STYLE_DEFAULT, back);
  // Copies the default style over all the others. Font, size and colours must therefore be set
  // before it, and whatever differs, such as line numbers and token kinds, after it.
  Call(SCI_STYLECLEARALL);
  Call(SCI_STYLESETFORE, STYLE_LINENUMBER, GetSysColor(COLOR_GRAYTEXT));
  Call(SCI_STYLESETBACK, STYLE_LINENUMBER, GetSysColor(COLOR_BTNFACE));
  // The document takes over the lexer and releases it. Keyword lists are handed to the current
  // lexer, so they have to follow.
  Call(SCI_SETILEXER, 0,
       reinterpret_cast<intptr_t>(highlight.Lexer ? GlintCreateLexer(highlight.Lexer) : nullptr));
  if (highlight.Keywords) Call(SCI_SETKEYWORDS, 0, reinterpret_cast<intptr_t>(highlight.Keywords));
  if (highlight.Keywords2)
    Call(SCI_SETKEYWORDS, 1, reinterpret_cast<intptr_t>(highlight.Keywords2));
  for (const TStyleKind& style : highlight.Styles) {
    const TKindLook look = LookOf(style.Kind);
    Call(SCI_STYLESETFORE, static_cast<uintptr_t>(style.Style), dark ? look.Dark : look.Light);
    // Bold and italic are only ever switched on here: SCI_STYLECLEARALL has already cleared them.
    if (look.Bold) Call(SCI_STYLESETBOLD, static_cast<uintptr_t>(style.Style), 1);
    if (look.Italic) Call(SCI_STYLESETITALIC, static_cast<uintptr_t>(style.Style), 1);
  }
}

void TTextViewer::Append(const std::string& text) {
  // The read-only mark stops the program's own changes too, so it is lifted for the append and put
  // back.
  Call(SCI_SETREADONLY, 0);
  // Appending leaves caret and scroll position alone, so the user can read on while more text
  // comes in. The length is passed explicitly, so zero bytes do not cut the text.
  Call(SCI_APPENDTEXT, text.size(), reinterpret_cast<intptr_t>(text.data()));
  Call(SCI_SETREADONLY, 1);
}

// Reads FFileName, so callers showing text set the name first. FViewer exists only while text is
// up; further pieces refresh it rather than make a new one.
void TTextViewer::SetMode(TTextViewMode mode) {
  FMode = mode;
  if (mode == TTextViewMode::tvText && FEditor) {
    if (!FViewer) FViewer.emplace(TForeignKind::fkTextView, FViewerName);
    FViewer->SetWindow(FEditor);
    FViewer->SetFile(FFileName);
  } else {
    FViewer.reset();
  }
  // SW_SHOWNA shows the editor without activating it, so the focus stays where the user is
  // working.
  if (FEditor) ShowWindow(FEditor, mode == TTextViewMode::tvText ? SW_SHOWNA : SW_HIDE);
  if (Handle()) ShowScrollBar(Handle(), SB_VERT, mode == TTextViewMode::tvHex);
}

// LayoutChildren leaves this strip free and PaintNote fills it; both ask here, so the two always
// agree. It depends on FMode, so the mode is set before the layout.
int TTextViewer::NoteHeight() const {
  return NoteText().empty() || FMode != TTextViewMode::tvText ? 0 : Scale(20);
}

void TTextViewer::LayoutChildren() {
  if (!FEditor || !Handle()) return;
  RECT r;
  GetClientRect(Handle(), &r);
  MoveWindow(FEditor, 0, 0, r.right, std::max<int>(0, r.bottom - NoteHeight()), TRUE);
}

std::string TTextViewer::Text() {
  if (FMode != TTextViewMode::tvText) return {};
  const auto length = static_cast<size_t>(Call(SCI_GETLENGTH));
  // The pointer is valid only until the document changes, hence the immediate copy. The length
  // counts UTF-8 bytes, not characters.
  const auto* chars = reinterpret_cast<const char*>(Call(SCI_GETCHARACTERPOINTER));
  return chars ? std::string(chars, length) : std::string();
}

// Selects the next match and returns true, going round the end of the text once. fromCaret lets
// the current selection match again, as a search that follows typing needs; without it the search
// moves past the selection.
bool TTextViewer::SearchText(const std::wstring& text, bool matchCase, bool wholeWords,
                             bool backwards, bool fromCaret) {
  if (FMode != TTextViewMode::tvText || text.empty()) return false;
  const std::string needle = Utf16ToUtf8(text);
  Call(SCI_SETSEARCHFLAGS, (matchCase ? SCFIND_MATCHCASE : 0) | (wholeWords ? SCFIND_WHOLEWORD : 0));
  const intptr_t length = Call(SCI_GETLENGTH);
  const intptr_t selStart = Call(SCI_GETSELECTIONSTART), selEnd = Call(SCI_GETSELECTIONEND);
  auto search = [&](intptr_t from, intptr_t to) {
    // A range whose start lies after its end is searched backwards. A hit shrinks the target to
    // the match, which is what the selection is later read from.
    Call(SCI_SETTARGETRANGE, static_cast<uintptr_t>(from), to);
    return Call(SCI_SEARCHINTARGET, needle.size(), reinterpret_cast<intptr_t>(needle.c_str()));
  };
  intptr_t found;
  if (backwards) {
    // With 10 to 13 selected, searching back from 13 can find that same match again, while
    // starting at 10 finds an earlier one.
    found = search(fromCaret ? selEnd : selStart, 0);
    if (found < 0) found = search(length, 0);  // round from the end
  } else {
    found = search(fromCaret ? selStart : selEnd, length);
    // The second pass covers the whole text, so a sole match that is already selected is found
    // again.
    if (found < 0) found = search(0, length);  // round from the top
  }
  if (found < 0) return false;
  Call(SCI_SETSEL, static_cast<uintptr_t>(Call(SCI_GETTARGETSTART)), Call(SCI_GETTARGETEND));
  Call(SCI_SCROLLCARET);
  return true;
}

void TTextViewer::SelectAll() {
  if (FMode == TTextViewMode::tvText) Call(SCI_SELECTALL);
}

// The component puts the selection on the clipboard as Unicode text.
void TTextViewer::Copy() {
  if (FMode == TTextViewMode::tvText) Call(SCI_COPY);
}

void TTextViewer::SetWordWrap(bool value) {
  FWordWrap = value;
  // Without an editor the value is just remembered, and NewDocument applies it. Call would create
  // the component for nothing.
  if (FEditor) Call(SCI_SETWRAPMODE, value ? SC_WRAP_WORD : SC_WRAP_NONE);
}

// A card has no keys of its own: the form keeps them.
void TTextViewer::FocusView() {
  if (FMode == TTextViewMode::tvText && FEditor)
    ::SetFocus(FEditor);
  else if (FMode == TTextViewMode::tvHex && Handle())
    ::SetFocus(Handle());
}

// Rows keep the order they are added in, and an empty view gives an empty list.
std::vector<std::pair<std::wstring, std::wstring>> TTextViewer::Facts() const {
  std::vector<std::pair<std::wstring, std::wstring>> facts;
  switch (FMode) {
    case TTextViewMode::tvText:
      facts.emplace_back(L"Shown as", L"Text");
      facts.emplace_back(L"Encoding", EncodingName(FSniff.Encoding) + L" (" + EncodingReason(FSniff) + L")");
      facts.emplace_back(L"Line endings", FEndings.Describe());
      facts.emplace_back(L"Lines read", Grouped(FEndings.Lines()) + (FComplete ? L"" : L" so far"));
      facts.emplace_back(L"Colours", std::wstring(FHighlight.Language) +
                                         (FHighlight.Lexer ? L" (lexer \"" + Utf8ToUtf16(FHighlight.Lexer) + L"\")" : L""));
      facts.emplace_back(L"Cut", FCutNote.empty() ? L"no: the whole file is shown" : FCutNote);
      break;
    case TTextViewMode::tvHex:
      facts.emplace_back(L"Shown as", L"Hex");
      facts.emplace_back(L"Size", FormatBytes(FFileSize) + L" (" + Grouped(FFileSize) + L" bytes)");
      break;
    case TTextViewMode::tvCard: {
      facts.emplace_back(L"Shown as", L"Card");
      std::wstring says;
      for (const std::wstring& line : FCardLines) says += (says.empty() ? L"" : L"; ") + line;
      facts.emplace_back(L"Card", says);
      break;
    }
    case TTextViewMode::tvNone: break;
  }
  return facts;
}

HFONT TTextViewer::MonoFont() {
  const int ppi = CurrentPPI();
  // The font is kept until the control's PPI changes, for instance on a move to another monitor.
  if (!FMonoFont || FMonoFontPPI != ppi) {
    if (FMonoFace.empty()) FMonoFace = MonospacedFace();
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading: 10 points give -13
    // at 96 PPI and -20 at 144.
    lf.lfHeight = -MulDiv(kFontPoints, ppi, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    // One place is left over, and lf starts zeroed, so the name stays terminated even when cut.
    FMonoFace.copy(lf.lfFaceName, LF_FACESIZE - 1);
    FMonoFont.Reset(CreateFontIndirectW(&lf));
    FMonoFontPPI = ppi;
  }
  return static_cast<HFONT>(FMonoFont.Get());
}

// Measures on a DC of its own, since scrolling and sizing need the height outside a paint. The old
// font is selected back before the DC is let go. At least 1 is returned because HexVisibleLines
// divides by it.
int TTextViewer::HexLineHeight() {
  const TWindowDC dc(Handle());
  const HGDIOBJ old = SelectObject(dc.Get(), MonoFont());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc.Get(), &tm);
  SelectObject(dc.Get(), old);
  return std::max<int>(1, tm.tmHeight);
}

// Rounds up so that a short last line counts: at 16 bytes a line, 33 bytes would make 3 lines. An
// empty file has 0.
uint64_t TTextViewer::HexLines() const { return (FFileSize + kHexBytesPerLine - 1) / kHexBytesPerLine; }

int TTextViewer::HexVisibleLines() {
  RECT r;
  GetClientRect(Handle(), &r);
  return std::max<int>(1, (r.bottom - r.top) / HexLineHeight());
}

// Keys, wheel, scroll bar and resizing all move the view through here, so callers may overshoot,
// as VK_END does. With 100 lines and 30 visible the top stops at 70; a file that fits stays at 0.
void TTextViewer::HexScrollTo(uint64_t line) {
  const uint64_t visible = static_cast<uint64_t>(HexVisibleLines());
  const uint64_t last = HexLines() > visible ? HexLines() - visible : 0;
  FHexTop = std::min(line, last);
  UpdateHexScrollBar();
  Invalidate();
}

void TTextViewer::UpdateHexScrollBar() {
  if (!Handle() || FMode != TTextViewMode::tvHex) return;
  const uint64_t lines = HexLines();
  const uint64_t visible = static_cast<uint64_t>(HexVisibleLines());
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  // SIF_DISABLENOSCROLL greys the bar instead of removing it when all lines fit, so the client
  // width does not jump.
  si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  if (lines <= kScrollRange) {
    // nMax is the last line's index, not the count. Windows stops the thumb at nMax - nPage + 1:
    // with 100 lines and 30 visible that is 99 - 30 + 1 = 70, the same limit as in HexScrollTo.
    si.nMax = static_cast<int>(lines ? lines - 1 : 0);
    si.nPage = static_cast<UINT>(visible);
    si.nPos = static_cast<int>(FHexTop);
  } else {
    si.nMax = static_cast<int>(kScrollRange - 1);
    si.nPage = static_cast<UINT>(std::max<uint64_t>(1, visible * kScrollRange / lines));
    si.nPos = static_cast<int>(FHexTop * kScrollRange / lines);
  }
  SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
}

// A page is one line less than fits, so one line stays in sight as a guide. The line numbers are
// unsigned, so moves upwards are checked before subtracting; otherwise they would wrap to a huge
// number and land at the end. False leaves the key to the base class.
bool TTextViewer::HexKey(WPARAM key) {
  const uint64_t page = static_cast<uint64_t>(std::max(1, HexVisibleLines() - 1));
  switch (key) {
    case VK_UP: HexScrollTo(FHexTop > 0 ? FHexTop - 1 : 0); return true;
    case VK_DOWN: HexScrollTo(FHexTop + 1); return true;
    case VK_PRIOR: HexScrollTo(FHexTop > page ? FHexTop - page : 0); return true;
    case VK_NEXT: HexScrollTo(FHexTop + page); return true;
    case VK_HOME: HexScrollTo(0); return true;
    case VK_END: HexScrollTo(HexLines()); return true;
    default: return false;
  }
}

LRESULT TTextViewer::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: {
      const LRESULT r = TCustomControl::WndProc(msg, wParam, lParam);
      LayoutChildren();
      // A taller window shows more lines, so the old top may now lie too far down; scrolling to
      // the same line clamps it again and updates the page size.
      if (FMode == TTextViewMode::tvHex) HexScrollTo(FHexTop);
      return r;
    }
    // Without this a dialog-style message loop would use the arrow keys to move between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: ::SetFocus(Handle()); return 0;
    case WM_KEYDOWN:
      if (FMode == TTextViewMode::tvHex && HexKey(wParam)) return 0;
      break;
    case WM_MOUSEWHEEL:
      if (FMode == TTextViewMode::tvHex) {
        // Fine wheels send parts of a notch: three deltas of 40 scroll on the third only. The
        // remainder is carried over in either direction, so -150 gives one notch down and leaves
        // -30.
        FWheelDelta += GET_WHEEL_DELTA_WPARAM(wParam);
        const int notches = FWheelDelta / WHEEL_DELTA;
        FWheelDelta -= notches * WHEEL_DELTA;
        const int64_t lines = -static_cast<int64_t>(notches) * 3;
        // Signed, so that a move above the first line shows up as negative and can be set to 0.
        const auto top = static_cast<int64_t>(FHexTop) + lines;
        HexScrollTo(top < 0 ? 0 : static_cast<uint64_t>(top));
        return 0;
      }
      break;
    case WM_VSCROLL:
      if (FMode == TTextViewMode::tvHex) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        // The position is fetched because the message itself carries only 16 bits of it.
        si.fMask = SIF_TRACKPOS;
        GetScrollInfo(Handle(), SB_VERT, &si);
        const uint64_t lines = HexLines();
        auto fromPos = [lines](int pos) {
          return lines <= kScrollRange ? static_cast<uint64_t>(pos)
                                       : static_cast<uint64_t>(pos) * lines / kScrollRange;
        };
        switch (LOWORD(wParam)) {
          case SB_LINEUP: HexKey(VK_UP); break;
          case SB_LINEDOWN: HexKey(VK_DOWN); break;
          case SB_PAGEUP: HexKey(VK_PRIOR); break;
          case SB_PAGEDOWN: HexKey(VK_NEXT); break;
          case SB_TOP: HexKey(VK_HOME); break;
          case SB_BOTTOM: HexKey(VK_END); break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: HexScrollTo(fromPos(si.nTrackPos)); break;
          default: break;
        }
        return 0;
      }
      break;
    default: break;
  }
  return TCustomControl::WndProc(msg, wParam, lParam);
}

void TTextViewer::Paint() {
  RECT r;
  GetClientRect(Handle(), &r);
  const HDC dc = Canvas().Handle();
  switch (FMode) {
    case TTextViewMode::tvHex: PaintHex(dc, r); break;
    case TTextViewMode::tvCard: PaintCard(dc, r); break;
    case TTextViewMode::tvText: PaintNote(dc, r); break;
    case TTextViewMode::tvNone: break;
  }
}

void TTextViewer::PaintNote(HDC dc, const RECT& area) {
  if (NoteHeight() == 0) return;
  RECT note{area.left, area.bottom - NoteHeight(), area.right, area.bottom};
  FillSolid(dc, note, 0xFF000000 | COLOR_INFOBK);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  note.left += Scale(6);
  const std::wstring text = NoteText();
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &note,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// Only the lines on screen are read, so the end of a huge file costs what its start does.
// The file is opened for each paint and closed again: held open, a file deleted by another
// program would keep its name until the next file is shown (under Wine, and on Windows
// without POSIX deletion).
void TTextViewer::PaintHex(HDC dc, const RECT& area) {
  SelectObject(dc, MonoFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  const int lineHeight = HexLineHeight();
  // One more than fits whole, for the line cut off by the bottom edge.
  const int visible = HexVisibleLines() + 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(visible) * kHexBytesPerLine);
  DWORD got = 0;
  const TFileHandle file(CreateFileW(FFileName.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr));
  if (file) {
    // On this synchronous handle the structure just carries the 64-bit start offset, split in two
    // halves, so no separate seek is needed.
    OVERLAPPED at{};
    const uint64_t offset = FHexTop * kHexBytesPerLine;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // A failed read, such as one starting past the end of a file that has shrunk, leaves got at 0
    // and no rows are drawn.
    if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, &at)) got = 0;
  }
  // Decided by the file's size and not by each offset, so the columns stay put while scrolling.
  const bool wide = FFileSize > 0xFFFFFFFFull;
  // Goes by the bytes actually read, so the last row may be a short one.
  for (int line = 0; line * static_cast<int>(kHexBytesPerLine) < static_cast<int>(got); ++line) {
    const uint64_t offset = (FHexTop + static_cast<uint64_t>(line)) * kHexBytesPerLine;
    wchar_t text[128];
    int n = wide ? swprintf(text, 128, L"%012llX  ", static_cast<unsigned long long>(offset))
                 : swprintf(text, 128, L"%08llX  ", static_cast<unsigned long long>(offset));
    std::wstring chars;
    for (uint64_t i = 0; i < kHexBytesPerLine; ++i) {
      const size_t at = static_cast<size_t>(line) * kHexBytesPerLine + i;
      if (at < got) {
        n += swprintf(text + n, 128 - static_cast<size_t>(n), L"%02X ", bytes[at]);
        // Only printable ASCII is shown as itself; other bytes become a dot, which keeps one
        // character per byte.
        chars += bytes[at] >= 0x20 && bytes[at] < 0x7F ? static_cast<wchar_t>(bytes[at]) : L'.';
      } else {
        // Three blanks stand in for a missing byte, so the characters of a short row still line up
        // with those above.
        n += swprintf(text + n, 128 - static_cast<size_t>(n), L"   ");
      }
      if (i == 7) n += swprintf(text + n, 128 - static_cast<size_t>(n), L" ");
    }
    std::wstring row = std::wstring(text, static_cast<size_t>(n)) + L" " + chars;
    TextOutW(dc, area.left + Scale(4), area.top + line * lineHeight, row.c_str(),
             static_cast<int>(row.size()));
  }
}

void TTextViewer::PaintCard(HDC dc, const RECT& area) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  const int margin = Scale(16), icon = Scale(32);
  int y = area.top + margin;
  if (FCard.Icon && *FCard.Icon)
    DrawIconEx(dc, area.left + margin, y, FCard.Icon->Get(), icon, icon, 0, nullptr, DI_NORMAL);
  // Room for the icon is kept even when there is none, so the text starts at the same place on
  // every card.
  const int x = area.left + margin * 2 + icon;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int step = tm.tmHeight + Scale(4);
  for (size_t i = 0; i < FCardLines.size(); ++i) {
    RECT line{x, y, area.right - margin, y + step};
    // DT_NOPREFIX keeps an ampersand in a file name from turning into an underline.
    DrawTextW(dc, FCardLines[i].c_str(), static_cast<int>(FCardLines[i].size()), &line,
              DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    y += step + (i == 0 ? Scale(6) : 0);
  }
}

}  // namespace glint
