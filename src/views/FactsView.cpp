/*
 * Lays out, paints, scrolls and searches a facts card. ShowPiece takes a share of the card, and
 * BuildLines flattens it into lines that point at strings inside the card and at the title;
 * measuring, painting and find walk that one list. The lines must therefore be rebuilt or cleared
 * whenever the card changes. The height depends on the width and the fonts, so it is known only
 * after a paint: a height of 0 means not measured yet, and Paint stores the real one and sets the
 * scroll bar from it.
 */
#include "views/FactsView.h"

#include <algorithm>
#include <cwctype>

#include "platform/FileName.h"
#include "platform/TextConv.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Clipboard.h"

namespace glint {

namespace {

constexpr int kMargin = 16, kGap = 12, kRowGap = 3, kMinDrawing = 240;

// Maps one character at a time, so the text keeps its length and a position found in the lowered
// copy fits the original.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Either end of the text counts as a word's edge. Digits and the underscore belong to words, so
// "cat" is no whole word in "cat_1".
bool HasWordAt(const std::wstring& text, size_t at, size_t length) {
  const auto word = [](wchar_t c) { return std::iswalnum(c) || c == L'_'; };
  return (at == 0 || !word(text[at - 1])) &&
         (at + length >= text.size() || !word(text[at + length]));
}

bool Contains(const std::wstring& text, const std::wstring& what, bool matchCase, bool whole) {
  const std::wstring hay = matchCase ? text : Lower(text);
  const std::wstring needle = matchCase ? what : Lower(what);
  // A hit that is not a whole word moves the search on by one character. For "cat" in "concat cat"
  // the hit at 3 fails because of the "n" before it, and the one at 7 passes.
  for (size_t at = hay.find(needle); at != std::wstring::npos; at = hay.find(needle, at + 1))
    if (!whole || HasWordAt(hay, at, needle.size())) return true;
  return false;
}

}  // namespace

TFactsView::~TFactsView() = default;

void TFactsView::ShowPiece(const std::wstring& fileName, const TTextPiece& piece) {
  FCard = piece.Facts;
  const std::wstring name = ExtractFileName(fileName);
  FTitle = name.empty() ? fileName : name;
  FTop = 0;
  FHeight = 0;
  FFound = -1;
  FAllSelected = false;
  // Needs the new card in place, since the lines point into it.
  BuildLines();
  if (Host().Handle()) ShowScrollBar(Host().Handle(), SB_VERT, TRUE);
  UpdateScrollBar();
}

// The drawing (a font loaded for us, a cover) goes with the card.
void TFactsView::Clear() {
  FCard.reset();
  // The lines point into the card just let go, so they must not outlive it.
  FLines.clear();
  FTitle.clear();
  FHeight = 0;
  FTop = 0;
  FAllSelected = false;
  if (Host().Handle()) ShowScrollBar(Host().Handle(), SB_VERT, FALSE);
}

// Puts the card into one list in painting order. Rows alone carry a Name; the other styles leave
// it null, which SearchText tests before reading it. An empty kind or an unnamed section makes no
// line, while the rows of such a section still do. The pointers hold because FCard keeps the card
// alive.
void TFactsView::BuildLines() {
  FLines.clear();
  if (!FCard) return;
  const TFacts& facts = FCard->Facts;
  FLines.push_back({TLine::lsTitle, nullptr, &FTitle});
  if (!facts.Kind.empty()) FLines.push_back({TLine::lsKind, nullptr, &facts.Kind});
  for (const std::wstring& problem : facts.Problems)
    FLines.push_back({TLine::lsProblem, nullptr, &problem});
  for (const TFactsSection& section : facts.Sections) {
    if (!section.Name.empty()) FLines.push_back({TLine::lsSection, nullptr, &section.Name});
    for (const TFactsRow& row : section.Rows)
      FLines.push_back({TLine::lsRow, &row.Name, &row.Value});
  }
}

HFONT TFactsView::FontFor(TLine::TStyle style) {
  const int ppi = Host().CurrentPPI();
  // The fonts are made on first use and kept until the window's resolution changes.
  if (FFontsPPI != ppi || !FNormal) {
    const TFont defaults;
    LOGFONTW lf{};
    lf.lfHeight = Host().Scale(defaults.Height);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    // At most 31 characters are copied, and the zeroed structure supplies the terminator.
    defaults.Name.copy(lf.lfFaceName, LF_FACESIZE - 1);
    FNormal.Reset(CreateFontIndirectW(&lf));
    lf.lfWeight = FW_BOLD;
    FBold.Reset(CreateFontIndirectW(&lf));
    // The weight is still bold from the font before, so the title is bold too, at one and a half
    // times the height: 16 becomes 24, and a negative height keeps its sign.
    lf.lfHeight = lf.lfHeight * 3 / 2;
    FTitleFont.Reset(CreateFontIndirectW(&lf));
    FFontsPPI = ppi;
  }
  const HGDIOBJ font = style == TLine::lsTitle     ? FTitleFont.Get()
                       : style == TLine::lsSection ? FBold.Get()
                                                   : FNormal.Get();
  return static_cast<HFONT>(font);
}

// Lays the card out in Area, scrolled by FTop, painting when Draw; its whole height.
int TFactsView::ContentHeight(HDC dc, const RECT& area, bool draw) {
  if (!FCard) return 0;
  const HGDIOBJ old = SelectObject(dc, FontFor(TLine::lsRow));
  const int margin = Host().Scale(kMargin), gap = Host().Scale(kGap),
            rowGap = Host().Scale(kRowGap);
  // Never below 1, so a very narrow window does not give boxes of negative width.
  const int width = std::max<int>(1, area.right - area.left - 2 * margin);
  // The names' column is as wide as the widest name, within a third of the card.
  int nameWidth = 0, valueWidth = 0;
  for (const TLine& line : FLines) {
    if (line.Style != TLine::lsRow) continue;
    SIZE size{};
    GetTextExtentPoint32W(dc, line.Name->c_str(), static_cast<int>(line.Name->size()), &size);
    nameWidth = std::max<int>(nameWidth, size.cx);
    GetTextExtentPoint32W(dc, line.Value->c_str(), static_cast<int>(line.Value->size()), &size);
    valueWidth = std::max<int>(valueWidth, size.cx);
  }
  // With 600 to lay out in and a widest name of 250, the column gets 200 and longer names wrap or
  // are cut.
  nameWidth = std::min(nameWidth, width / 3);
  int textWidth = std::min(width, nameWidth + gap + valueWidth);
  // The drawing beside the rows where there is room, else under the title.
  TFactsDrawing* drawing = FCard->Drawing.get();
  const int ppi = Host().CurrentPPI();
  bool beside = false;
  SIZE drawn{};
  if (drawing) {
    // A drawing limits the text to half the width, or to what 480 leaves if that is more. For long
    // rows, unscaled: a width of 900 gives the text 450 and leaves 900 - 450 - 16 = 434, enough
    // for a drawing beside it; a width of 500 gives 250 and leaves 234, under the 240 needed, so
    // the drawing goes below.
    textWidth = std::min(textWidth, std::max(width / 2, width - Host().Scale(480)));
    beside = width - textWidth - margin >= Host().Scale(kMinDrawing);
    drawn = drawing->Extent(dc, beside ? width - textWidth - margin : width, ppi);
  }
  const int left = area.left + margin;
  int y = area.top + margin;
  // One call a row: drawn where it may show (DrawText gives the height it drew), measured
  // elsewhere.
  const int reach = Host().Scale(200);
  const auto paint = [&](HDC target, const std::wstring& text, RECT box, UINT flags) {
    // Positions are kept as if the card were not scrolled; FTop comes off only here and where the
    // drawing and the find mark are placed.
    box.top -= FTop;
    // The bottom is put far out of reach, because DrawText clips to the box and the height is what
    // we are asking for.
    box.bottom = box.top + 0x3FFFFFFF / 2;
    flags |= DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL;
    if (draw && box.top <= area.bottom && box.top >= area.top - reach)
      return DrawTextW(target, text.c_str(), static_cast<int>(text.size()), &box, flags);
    DrawTextW(target, text.c_str(), static_cast<int>(text.size()), &box, flags | DT_CALCRECT);
    return static_cast<int>(box.bottom - box.top);
  };
  const COLORREF text = GetSysColor(FAllSelected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  const COLORREF grey = FAllSelected ? text : GetSysColor(COLOR_GRAYTEXT);
  int textBottom = y;
  // Counts as placed from the start when there is no drawing, so one flag serves both cases.
  bool drawingPlaced = !drawing;
  for (size_t i = 0; i < FLines.size(); ++i) {
    const TLine& line = FLines[i];
    if (!drawingPlaced && line.Style != TLine::lsTitle && line.Style != TLine::lsKind &&
        line.Style != TLine::lsProblem) {
      // Beside: from the top of the first section; under: between the title and the rows.
      const RECT box{beside ? left + textWidth + margin : left, y - FTop,
                     (beside ? left + textWidth + margin : left) + drawn.cx, y - FTop + drawn.cy};
      if (draw && box.bottom >= area.top && box.top <= area.bottom) {
        SetTextColor(dc, text);
        drawing->Draw(dc, box, ppi);
      }
      if (!beside) y += drawn.cy + margin;
      // Beside the rows, y stays and only the drawing's bottom is remembered: from y = 100 a
      // drawing 300 high gives 400, and rows that end at 250 do not shorten the card. Below the
      // title, y itself moves past the drawing and a margin.
      textBottom = beside ? y + drawn.cy : y;
      drawingPlaced = true;
    }
    if (line.Style == TLine::lsSection) y += rowGap * 3;
    SelectObject(dc, FontFor(line.Style));
    const int top = y;
    int height = 0;
    // The name and the value wrap separately, and the taller sets the row's height. A row without
    // a name falls to the other branch and starts at the left edge.
    if (line.Style == TLine::lsRow && !line.Name->empty()) {
      SetTextColor(dc, grey);
      height = paint(dc, *line.Name, {left, y, left + nameWidth, y + 1}, DT_END_ELLIPSIS);
      SetTextColor(dc, text);
      height = std::max(
          height, paint(dc, *line.Value, {left + nameWidth + gap, y, left + textWidth, y + 1}, 0));
    } else {
      SetTextColor(dc, line.Style == TLine::lsProblem && !FAllSelected ? RGB(0xB0, 0x20, 0x20)
                       : line.Style == TLine::lsKind                   ? grey
                                                                       : text);
      height = paint(dc, *line.Value,
                     {left, y, left + (beside && drawingPlaced ? textWidth : width), y + 1}, 0);
    }
    // The mark is a narrow bar in the left margin, so it covers no text. FFound is -1 before a
    // find, which matches no line.
    if (draw && static_cast<int>(i) == FFound) {
      const RECT mark{left - Host().Scale(4), top - FTop, left - Host().Scale(2),
                      top - FTop + height};
      FillRect(dc, &mark, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    y += height + (line.Style == TLine::lsTitle ? rowGap * 2 : rowGap);
    textBottom = std::max(textBottom, y);
  }
  // No section or row came to place the drawing, so it follows the title, kind and problems.
  if (!drawingPlaced) {
    const RECT box{left, y - FTop, left + drawn.cx, y - FTop + drawn.cy};
    if (draw) {
      SetTextColor(dc, text);
      drawing->Draw(dc, box, ppi);
    }
    textBottom = y + drawn.cy;
  }
  // Gives the caller's font back, so none of ours stays selected in its device context.
  SelectObject(dc, old);
  // FTop never entered y, so the height is the same wherever the card is scrolled.
  return textBottom - area.top + margin;
}

// A new width wraps the rows anew.
void TFactsView::Layout() {
  FHeight = 0;
  UpdateScrollBar();
}

void TFactsView::Paint(HDC dc, const RECT& area) {
  if (!FCard) return;
  if (FAllSelected) FillRect(dc, &area, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetBkMode(dc, TRANSPARENT);
  const int height = ContentHeight(dc, area, true);
  // The bar is set again only when the height has changed, not at each paint.
  if (height != FHeight) {
    FHeight = height;
    UpdateScrollBar();
  }
}

void TFactsView::UpdateScrollBar() {
  const HWND host = Host().Handle();
  if (!host || !FCard) return;
  RECT r;
  GetClientRect(host, &r);
  const int page = std::max<int>(1, r.bottom - r.top);
  // Not measured yet (a new card, a new width): the paint measures it and comes back.
  if (FHeight > 0) FTop = std::clamp(FTop, 0, std::max(0, FHeight - page));
  // The range's end is inclusive: a card 1000 high in a page of 400 runs from 0 to 999, and its
  // last top is 600, as the clamp above has it. A card that fits keeps a disabled bar, so the
  // bar's coming and going does not change the width and wrap the rows anew.
  SCROLLINFO si{sizeof si,
                SIF_ALL | SIF_DISABLENOSCROLL,
                0,
                std::max(0, FHeight - 1),
                static_cast<UINT>(page),
                FTop,
                0};
  SetScrollInfo(host, SB_VERT, &si, TRUE);
}

// Callers may pass a top beyond either end; UpdateScrollBar clamps it once the height is known.
// Comparing afterwards saves a repaint when the card is already at its end.
void TFactsView::ScrollTo(int top) {
  const int old = FTop;
  FTop = top;
  UpdateScrollBar();
  if (FTop != old) Host().Invalidate();
}

bool TFactsView::Message(UINT msg, WPARAM wParam, LPARAM /*lParam*/, LRESULT& result) {
  const int line = Host().Scale(20);
  RECT r{};
  if (Host().Handle()) GetClientRect(Host().Handle(), &r);
  // A page keeps one line of the old view: 500 high with lines of 20 moves by 480.
  const int page = std::max<int>(line, r.bottom - r.top - line);
  switch (msg) {
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_UP:
          ScrollTo(FTop - line);
          break;
        case VK_DOWN:
          ScrollTo(FTop + line);
          break;
        case VK_PRIOR:
          ScrollTo(FTop - page);
          break;
        case VK_NEXT:
          ScrollTo(FTop + page);
          break;
        case VK_HOME:
          ScrollTo(0);
          break;
        case VK_END:
          // Past the last page on purpose; the clamp brings it back to the lowest top.
          ScrollTo(FHeight);
          break;
        default:
          return false;
      }
      result = 0;
      return true;
    case WM_MOUSEWHEEL: {
      // Fine wheels send parts of a notch, which add up here: three deltas of 40 make one notch,
      // or three lines. What is left over keeps its sign for the next message.
      FWheelDelta += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = FWheelDelta / WHEEL_DELTA;
      FWheelDelta -= notches * WHEEL_DELTA;
      ScrollTo(FTop - notches * 3 * line);
      result = 0;
      return true;
    }
    case WM_VSCROLL: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_ALL;
      // The thumb's place is read from the bar because the message itself carries only 16 bits of
      // it, too few for a tall card.
      GetScrollInfo(Host().Handle(), SB_VERT, &si);
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          ScrollTo(FTop - line);
          break;
        case SB_LINEDOWN:
          ScrollTo(FTop + line);
          break;
        case SB_PAGEUP:
          ScrollTo(FTop - page);
          break;
        case SB_PAGEDOWN:
          ScrollTo(FTop + page);
          break;
        case SB_TOP:
          ScrollTo(0);
          break;
        case SB_BOTTOM:
          ScrollTo(FHeight);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          ScrollTo(si.nTrackPos);
          break;
        default:
          break;
      }
      result = 0;
      return true;
    }
    case WM_LBUTTONDOWN:
      if (FAllSelected) {
        FAllSelected = false;
        Host().Invalidate();
      }
      // Dropping the selection does not use up the click, which is still reported as unhandled.
      return false;
    default:
      return false;
  }
}

void TFactsView::Focus() {
  if (Host().Handle()) ::SetFocus(Host().Handle());
}

TViewFacts TFactsView::Facts() const {
  TViewFacts facts{{L"Shown as", L"Card"}};
  if (!FCard) return facts;
  if (!FCard->Facts.Kind.empty()) facts.emplace_back(L"Kind", FCard->Facts.Kind);
  for (const std::wstring& problem : FCard->Facts.Problems)
    facts.emplace_back(L"Not read", problem);
  // A row "Family" in a section "Names" is labelled "Names: Family"; when either name is empty,
  // the other stands alone.
  for (const TFactsSection& section : FCard->Facts.Sections)
    for (const TFactsRow& row : section.Rows)
      facts.emplace_back(section.Name.empty() || row.Name.empty()
                             ? (row.Name.empty() ? section.Name : row.Name)
                             : section.Name + L": " + row.Name,
                         row.Value);
  return facts;
}

std::wstring TFactsView::CardText() const {
  return FCard ? FCard->Facts.Text(FTitle) : std::wstring();
}

std::string TFactsView::Text() { return Utf16ToUtf8(CardText()); }

bool TFactsView::SearchText(const std::wstring& text, bool matchCase, bool wholeWords,
                            bool backwards, bool fromCaret) {
  if (text.empty() || FLines.empty()) return false;
  const int count = static_cast<int>(FLines.size());
  // FromCaret starts at the first line, or at the last when going backwards; otherwise the search
  // goes on from the line next to the last find. It does not wrap round, and a miss leaves FFound
  // where it was. A line counts once, however many hits it has.
  int at = fromCaret ? (backwards ? count - 1 : 0) : FFound + (backwards ? -1 : 1);
  for (; at >= 0 && at < count; at += backwards ? -1 : 1) {
    const TLine& line = FLines[static_cast<size_t>(at)];
    if ((line.Name && Contains(*line.Name, text, matchCase, wholeWords)) ||
        Contains(*line.Value, text, matchCase, wholeWords)) {
      FFound = at;
      // Roughly where the line lies: rows are about one line high.
      ScrollTo(std::max(0, FHeight * at / count - Host().Scale(40)));
      // Needed even when ScrollTo did not move, since the mark has gone to another line.
      Host().Invalidate();
      return true;
    }
  }
  return false;
}

void TFactsView::SelectAll() {
  FAllSelected = true;
  Host().Invalidate();
}

void TFactsView::Copy() {
  // Takes the whole card whether or not SelectAll came first, as there is no partial selection.
  if (FCard) SetClipboardText(Host().Handle(), CardText());
}

}  // namespace glint
