#pragma once
// The hex view: a file's bytes, sixteen to a line with their offset and their characters.
// Only the lines on screen are read, beside the user-interface thread (THexReader): a line
// not read yet shows as "reading...", so the end of a huge file costs what its start does,
// and a file on a share that stops answering never holds the following.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "views/HexReader.h"
#include "views/View.h"

namespace glint {

inline constexpr uint64_t kHexBytesPerLine = 16;
// The scroll bar's positions are 32-bit: a file of more lines maps them onto this many.
inline constexpr uint64_t kHexScrollRange = uint64_t{1} << 30;

// Between the first line on screen and the scroll bar's position, for a file of Lines lines,
// exact at any size (no product of two 64-bit numbers is ever formed).
int HexScrollPos(uint64_t Line, uint64_t Lines);
uint64_t HexLineAtPos(int Pos, uint64_t Lines);
// The thumb's size for Visible lines on screen.
UINT HexScrollPage(uint64_t Visible, uint64_t Lines);

class THexView final : public TView {
 public:
  explicit THexView(TCustomControl& Host);

  TTextViewMode Mode() const override { return TTextViewMode::tvHex; }
  void ShowPiece(const std::wstring& FileName, const TTextPiece& Piece) override;
  void Clear() override;
  void Layout() override;
  void Paint(HDC DC, const RECT& Area) override;
  bool Message(UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) override;
  void Focus() override;
  TViewFacts Facts() const override;

  // The first offset on screen.
  uint64_t TopOffset() const { return FTop * kHexBytesPerLine; }
  // The lines on screen, as painted.
  std::vector<std::wstring> VisibleRows();

 private:
  HFONT MonoFont();
  int LineHeight();
  uint64_t Lines() const;
  int VisibleLines();
  void ScrollTo(uint64_t Line);
  void UpdateScrollBar();
  bool Key(WPARAM Key);
  void Scrolled(WORD Request);
  // Asks for the lines on screen unless they are at hand or asked for.
  void ReadVisible(uint64_t First, uint64_t Count);
  void Arrived(THexAnswer& Answer);
  std::wstring Row(uint64_t Line) const;

  std::wstring FFileName;
  uint64_t FFileSize = 0;
  uint64_t FTop = 0;
  int FWheelDelta = 0;
  THexReader FReader;
  // What has been read: Bytes from Base on; the file ends at End (its size, until a read
  // finds less).
  uint64_t FBase = 0;
  std::vector<uint8_t> FBytes;
  uint64_t FEnd = 0;
  uint64_t FAskedFrom = 0, FAskedTo = 0;
  std::wstring FProblem;
  TStreamResult FStream;  // of a compressed stream whose bytes are shown

  TGdiObject FMonoFont;
  int FMonoFontPPI = 0;
};

}  // namespace glint
