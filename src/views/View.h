#pragma once
// One way of showing a file in our own viewer: its text, its bytes in hex, a card. The
// container (TTextViewer) holds a view for each way, hands the one that shows the current
// file the reader's pieces, its window's paint and its keys, and asks it what Image Info
// says and what copy and find work on. A new way of showing is one more view behind this
// interface and one more case in ViewFor.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/CustomControl.h"
#include "views/TextReader.h"

namespace glint {

enum class TTextViewMode { tvNone, tvText, tvHex, tvCard, tvFacts, tvArchive };

// Name and value, in order, as Image Info shows them.
using TViewFacts = std::vector<std::pair<std::wstring, std::wstring>>;

class TView {
 public:
  // Host: the container's window, which the view paints in or puts its own windows into.
  explicit TView(TCustomControl& Host) : FHost(Host) {}
  virtual ~TView() = default;
  TView(const TView&) = delete;
  TView& operator=(const TView&) = delete;

  virtual TTextViewMode Mode() const = 0;
  // A piece from the reader: the first of a file starts it afresh, later ones add to it.
  virtual void ShowPiece(const std::wstring& FileName, const TTextPiece& Piece) = 0;
  // Lets go of what it shows (its memory, its file, its windows' sight) and hides.
  virtual void Clear() = 0;
  // The host's client area changed, or the view came or went.
  virtual void Layout() {}
  // Paints on the host's window what no window of the view's own covers.
  virtual void Paint(HDC /*DC*/, const RECT& /*Area*/) {}
  // Paints what it shows now, before the messages that wait in the queue.
  virtual void PaintNow() {}
  // A message to the host's window that the view takes (keys, wheel, scroll bar).
  virtual bool Message(UINT /*Msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT& /*Result*/) {
    return false;
  }
  // The keys go to the view; one that takes no keys leaves them where they are.
  virtual void Focus() {}
  virtual TViewFacts Facts() const = 0;

  // Its text, for copy and find; a view without text has none of these.
  virtual bool HasText() const { return false; }
  virtual std::string Text() { return {}; }
  virtual bool SearchText(const std::wstring& /*Text*/, bool /*MatchCase*/, bool /*WholeWords*/,
                          bool /*Backwards*/, bool /*FromCaret*/) {
    return false;
  }
  virtual void SelectAll() {}
  virtual void Copy() {}
  virtual void SetWordWrap(bool /*Value*/) {}

 protected:
  TCustomControl& Host() const { return FHost; }

 private:
  TCustomControl& FHost;
};

// Sent to the host's window by a view whose facts changed after the reader's last piece (a
// listing that ended): Image Info reads them again.
inline constexpr UINT kViewFactsChanged = WM_APP + 0x60;

// The view for what the reader found the file to hold.
TTextViewMode ViewFor(const TTextPiece& Piece);
// A view of that kind in Host; null for tvNone.
std::unique_ptr<TView> MakeView(TTextViewMode Mode, TCustomControl& Host);

// The size of the text and the hex view's font.
inline constexpr int kViewFontPoints = 10;
// The first monospaced face that is installed, for the text and the hex view.
const std::wstring& MonospacedFace();

}  // namespace glint
