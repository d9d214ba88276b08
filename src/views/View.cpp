/*
 * Turns what the reader found into something that can be shown: a piece's kind gives a view mode,
 * and the mode gives a new view object. It also picks the fixed-width font that the text and hex
 * views share.
 */
#include "views/View.h"

#include "platform/Handles.h"
#include "views/ArchiveView.h"
#include "views/CardView.h"
#include "views/FactsView.h"
#include "views/HexView.h"
#include "views/TextView.h"

namespace glint {

TTextViewMode ViewFor(const TTextPiece& piece) {
  switch (piece.Kind) {
    case TTextPiece::pkText:
      return TTextViewMode::tvText;
    case TTextPiece::pkHex:
      return TTextViewMode::tvHex;
    case TTextPiece::pkCard:
      return TTextViewMode::tvCard;
    case TTextPiece::pkFacts:
      return TTextViewMode::tvFacts;
    case TTextPiece::pkArchive:
      return TTextViewMode::tvArchive;
  }
  // Reached only by a kind outside the cases above.
  return TTextViewMode::tvNone;
}

// The caller owns the view, which keeps a reference to host and so must go before it.
std::unique_ptr<TView> MakeView(TTextViewMode mode, TCustomControl& host) {
  switch (mode) {
    case TTextViewMode::tvText:
      return std::make_unique<TTextView>(host);
    case TTextViewMode::tvHex:
      return std::make_unique<THexView>(host);
    case TTextViewMode::tvCard:
      return std::make_unique<TCardView>(host);
    case TTextViewMode::tvFacts:
      return std::make_unique<TFactsView>(host);
    case TTextViewMode::tvArchive:
      return std::make_unique<TArchiveView>(host);
    case TTextViewMode::tvNone:
      break;
  }
  return nullptr;
}

// Consolas on Windows; a fresh Wine prefix has no Courier New, but fontconfig's Liberation
// Mono or DejaVu Sans Mono.
const std::wstring& MonospacedFace() {
  // Worked out on the first call and kept, so a font installed later is not noticed until the
  // program restarts.
  static const std::wstring face = [] {
    const wchar_t* candidates[] = {L"Consolas",    L"Cascadia Mono",   L"Lucida Console",
                                   L"Courier New", L"Liberation Mono", L"DejaVu Sans Mono",
                                   L"Noto Mono",   L"Courier"};
    const TWindowDC screen(nullptr);
    for (const wchar_t* candidate : candidates) {
      LOGFONTW lf{};
      lf.lfCharSet = DEFAULT_CHARSET;
      // Copies at most 31 characters; the zeroed structure supplies the terminator.
      wcsncpy(lf.lfFaceName, candidate, LF_FACESIZE - 1);
      bool found = false;
      EnumFontFamiliesExW(
          screen.Get(), &lf,
          [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            // Being called at all proves that the face exists, so the enumeration stops at the
            // first match.
            return 0;
          },
          reinterpret_cast<LPARAM>(&found), 0);
      // Order is preference: with the first two missing and Lucida Console installed, the third is
      // returned.
      if (found) return std::wstring(candidate);
    }
    return std::wstring(L"Courier");
  }();
  return face;
}

}  // namespace glint
