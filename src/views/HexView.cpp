#include "views/HexView.h"

#include <algorithm>
#include <cstdio>

#include "views/FileFacts.h"

namespace glint {

namespace {

// Reads come in blocks of this many bytes at least, so that a few lines' scroll reads nothing.
constexpr uint64_t kReadBlock = 64u << 10;

// a * kHexScrollRange / b rounded down, for a < b: bit by bit, as long division.
uint64_t ScaleToRange(uint64_t a, uint64_t b) {
  uint64_t quotient = 0, rest = a;
  for (uint64_t bit = kHexScrollRange >> 1; bit; bit >>= 1) {
    const bool carry = rest >> 63;
    rest <<= 1;
    if (carry || rest >= b) {
      rest -= b;
      quotient |= bit;
    }
  }
  return quotient;
}

}  // namespace

int HexScrollPos(uint64_t line, uint64_t lines) {
  if (lines <= kHexScrollRange) return static_cast<int>(line);
  return static_cast<int>(ScaleToRange(std::min(line, lines - 1), lines));
}

// pos * lines / range, with lines split at the range's bits: pos * high stays below 2^64.
uint64_t HexLineAtPos(int pos, uint64_t lines) {
  const uint64_t p = static_cast<uint64_t>(std::max(pos, 0));
  if (lines <= kHexScrollRange) return p;
  constexpr int kShift = 30;
  static_assert(kHexScrollRange == uint64_t{1} << kShift);
  const uint64_t high = lines >> kShift, low = lines & (kHexScrollRange - 1);
  return p * high + ((p * low) >> kShift);
}

UINT HexScrollPage(uint64_t visible, uint64_t lines) {
  if (lines <= kHexScrollRange) return static_cast<UINT>(visible);
  return static_cast<UINT>(
      std::max<uint64_t>(1, ScaleToRange(std::min(visible, lines - 1), lines)));
}

THexView::THexView(TCustomControl& host) : TView(host) {
  FReader.OnAnswer = [this](THexAnswer& answer) { Arrived(answer); };
}

void THexView::ShowPiece(const std::wstring& fileName, const TTextPiece& piece) {
  FReader.Cancel();
  FFileName = fileName;
  FFileSize = FEnd = piece.FileSize;
  FTop = 0;
  FBase = 0;
  FBytes.clear();
  FAskedFrom = FAskedTo = 0;
  FProblem.clear();
  FStream = piece.Stream;
  if (piece.Bytes) {
    // What a compressed stream holds, from memory: nothing to read from the file.
    FFileName.clear();
    FBytes = *piece.Bytes;
    FFileSize = FEnd = FBytes.size();
  }
  Host().HandleNeeded();
  ShowScrollBar(Host().Handle(), SB_VERT, TRUE);
  UpdateScrollBar();
}

void THexView::Clear() {
  FReader.Cancel();
  FFileName.clear();
  FFileSize = FEnd = 0;
  FBytes.clear();
  FBytes.shrink_to_fit();
  FAskedFrom = FAskedTo = 0;
  FProblem.clear();
  FStream = {};
  if (Host().Handle()) ShowScrollBar(Host().Handle(), SB_VERT, FALSE);
}

void THexView::Layout() {
  if (Host().Handle()) ScrollTo(FTop);
}

// A hex view takes the keys in the container's own window.
void THexView::Focus() {
  if (Host().Handle()) ::SetFocus(Host().Handle());
}

HFONT THexView::MonoFont() {
  const int ppi = Host().CurrentPPI();
  if (!FMonoFont || FMonoFontPPI != ppi) {
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(kViewFontPoints, ppi, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    MonospacedFace().copy(lf.lfFaceName, LF_FACESIZE - 1);
    FMonoFont.Reset(CreateFontIndirectW(&lf));
    FMonoFontPPI = ppi;
  }
  return static_cast<HFONT>(FMonoFont.Get());
}

int THexView::LineHeight() {
  const TWindowDC dc(Host().Handle());
  const HGDIOBJ old = SelectObject(dc.Get(), MonoFont());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc.Get(), &tm);
  SelectObject(dc.Get(), old);
  return std::max<int>(1, tm.tmHeight);
}

uint64_t THexView::Lines() const {
  return FFileSize / kHexBytesPerLine + (FFileSize % kHexBytesPerLine ? 1 : 0);
}

int THexView::VisibleLines() {
  RECT r;
  GetClientRect(Host().Handle(), &r);
  return std::max<int>(1, (r.bottom - r.top) / LineHeight());
}

void THexView::ScrollTo(uint64_t line) {
  const uint64_t visible = static_cast<uint64_t>(VisibleLines());
  const uint64_t last = Lines() > visible ? Lines() - visible : 0;
  FTop = std::min(line, last);
  UpdateScrollBar();
  Host().Invalidate();
}

void THexView::UpdateScrollBar() {
  if (!Host().Handle()) return;
  const uint64_t lines = Lines();
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  si.nMax = lines <= kHexScrollRange ? static_cast<int>(lines ? lines - 1 : 0)
                                     : static_cast<int>(kHexScrollRange - 1);
  si.nPage = HexScrollPage(static_cast<uint64_t>(VisibleLines()), lines);
  si.nPos = HexScrollPos(FTop, lines);
  SetScrollInfo(Host().Handle(), SB_VERT, &si, TRUE);
}

bool THexView::Key(WPARAM key) {
  const uint64_t page = static_cast<uint64_t>(std::max(1, VisibleLines() - 1));
  switch (key) {
    case VK_UP:
      ScrollTo(FTop > 0 ? FTop - 1 : 0);
      return true;
    case VK_DOWN:
      ScrollTo(FTop + 1);
      return true;
    case VK_PRIOR:
      ScrollTo(FTop > page ? FTop - page : 0);
      return true;
    case VK_NEXT:
      ScrollTo(FTop + page);
      return true;
    case VK_HOME:
      ScrollTo(0);
      return true;
    case VK_END:
      ScrollTo(Lines());
      return true;
    default:
      return false;
  }
}

void THexView::Scrolled(WORD request) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_TRACKPOS;
  GetScrollInfo(Host().Handle(), SB_VERT, &si);
  switch (request) {
    case SB_LINEUP:
      Key(VK_UP);
      break;
    case SB_LINEDOWN:
      Key(VK_DOWN);
      break;
    case SB_PAGEUP:
      Key(VK_PRIOR);
      break;
    case SB_PAGEDOWN:
      Key(VK_NEXT);
      break;
    case SB_TOP:
      Key(VK_HOME);
      break;
    case SB_BOTTOM:
      Key(VK_END);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      ScrollTo(HexLineAtPos(si.nTrackPos, Lines()));
      break;
    default:
      break;
  }
}

bool THexView::Message(UINT msg, WPARAM wParam, LPARAM /*lParam*/, LRESULT& result) {
  switch (msg) {
    case WM_KEYDOWN:
      if (!Key(wParam)) return false;
      result = 0;
      return true;
    case WM_MOUSEWHEEL: {
      FWheelDelta += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = FWheelDelta / WHEEL_DELTA;
      FWheelDelta -= notches * WHEEL_DELTA;
      const int64_t lines = -static_cast<int64_t>(notches) * 3;
      if (lines < 0 && static_cast<uint64_t>(-lines) > FTop)
        ScrollTo(0);
      else
        ScrollTo(FTop + static_cast<uint64_t>(lines));
      result = 0;
      return true;
    }
    case WM_VSCROLL:
      Scrolled(LOWORD(wParam));
      result = 0;
      return true;
    default:
      return false;
  }
}

void THexView::ReadVisible(uint64_t first, uint64_t count) {
  const uint64_t from = first * kHexBytesPerLine;
  const uint64_t to = std::min(FEnd, (first + count) * kHexBytesPerLine);
  if (from >= to || FFileName.empty()) return;
  if (from >= FBase && to <= FBase + FBytes.size()) return;
  if (from >= FAskedFrom && to <= FAskedTo) return;
  const uint64_t start = from - from % kReadBlock;
  const uint64_t size =
      std::max(kReadBlock, (to - start + kReadBlock - 1) / kReadBlock * kReadBlock);
  FAskedFrom = start;
  FAskedTo = start + size;
  FReader.Read(FFileName, start, static_cast<size_t>(size));
}

void THexView::Arrived(THexAnswer& answer) {
  if (answer.File != FFileName) return;
  FProblem = answer.Problem;
  FBase = answer.Offset;
  FBytes = std::move(answer.Bytes);
  // The file ends earlier than it did: it shrank since it was measured. A stretch that could not
  // be read is not asked for again until the view moves elsewhere.
  if (FProblem.empty() && FBytes.size() < answer.Asked)
    FEnd = std::min(FEnd, FBase + FBytes.size());
  Host().Invalidate();
}

// "00000010  48 65 6C 6C 6F 00 ...  Hello.", or the offset and "reading..." for a line whose
// bytes have not come yet.
std::wstring THexView::Row(uint64_t line) const {
  const uint64_t offset = line * kHexBytesPerLine;
  wchar_t text[128];
  int n = FFileSize > 0xFFFFFFFFull
              ? swprintf(text, 128, L"%012llX  ", static_cast<unsigned long long>(offset))
              : swprintf(text, 128, L"%08llX  ", static_cast<unsigned long long>(offset));
  if (offset < FBase || offset >= FBase + FBytes.size())
    return std::wstring(text, static_cast<size_t>(n)) +
           (FProblem.empty() ? L"reading..." : FProblem);
  const size_t at = static_cast<size_t>(offset - FBase);
  const size_t count =
      static_cast<size_t>(std::min<uint64_t>(kHexBytesPerLine, FBytes.size() - at));
  std::wstring chars;
  for (size_t i = 0; i < kHexBytesPerLine; ++i) {
    if (i < count) {
      const uint8_t byte = FBytes[at + i];
      n += swprintf(text + n, 128 - static_cast<size_t>(n), L"%02X ", byte);
      chars += byte >= 0x20 && byte < 0x7F ? static_cast<wchar_t>(byte) : L'.';
    } else {
      n += swprintf(text + n, 128 - static_cast<size_t>(n), L"   ");
    }
    if (i == 7) n += swprintf(text + n, 128 - static_cast<size_t>(n), L" ");
  }
  return std::wstring(text, static_cast<size_t>(n)) + L" " + chars;
}

std::vector<std::wstring> THexView::VisibleRows() {
  std::vector<std::wstring> rows;
  if (!Host().Handle()) return rows;
  const uint64_t visible = static_cast<uint64_t>(VisibleLines()) + 1;
  const uint64_t endLine = FEnd / kHexBytesPerLine + (FEnd % kHexBytesPerLine ? 1 : 0);
  for (uint64_t i = 0; i < visible && FTop + i < endLine; ++i) {
    rows.push_back(Row(FTop + i));
    // One line says why nothing could be read.
    if (!FProblem.empty()) break;
  }
  return rows;
}

void THexView::Paint(HDC dc, const RECT& area) {
  ReadVisible(FTop, static_cast<uint64_t>(VisibleLines()) + 1);
  SelectObject(dc, MonoFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  const int lineHeight = LineHeight();
  const std::vector<std::wstring> rows = VisibleRows();
  for (size_t i = 0; i < rows.size(); ++i)
    TextOutW(dc, area.left + Host().Scale(4), area.top + static_cast<int>(i) * lineHeight,
             rows[i].c_str(), static_cast<int>(rows[i].size()));
}

TViewFacts THexView::Facts() const {
  if (FStream.Compression.empty()) return {{L"Shown as", L"Hex"}, {L"Size", SizeText(FFileSize)}};
  TViewFacts facts{{L"Shown as", L"Hex of the decompressed bytes"},
                   {L"Compression", FStream.Compression},
                   {L"Name inside", FStream.InnerName},
                   {L"Decompressed", SizeText(FStream.Bytes)}};
  if (FStream.Cut)
    facts.emplace_back(
        L"Cut", L"First " + FormatBytes(FStream.Bytes) + L" of the decompressed bytes shown.");
  if (FStream.Broken) facts.emplace_back(L"Problem", FStream.Problem);
  return facts;
}

}  // namespace glint
