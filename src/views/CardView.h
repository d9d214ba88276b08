#pragma once
// The card: what can be told of a file or folder that has nothing to read (a folder, an empty
// file, one that cannot be opened): its icon, name, type, size or content, dates and
// attributes. It takes no keys.
#include <windows.h>

#include <string>
#include <vector>

#include "views/View.h"

namespace glint {

// The lines of a card, as painted: the name first.
std::vector<std::wstring> CardLinesOf(const TFileCard& Card);

class TCardView final : public TView {
 public:
  using TView::TView;

  TTextViewMode Mode() const override { return TTextViewMode::tvCard; }
  void ShowPiece(const std::wstring& FileName, const TTextPiece& Piece) override;
  void Clear() override;
  void Paint(HDC DC, const RECT& Area) override;
  TViewFacts Facts() const override;

  const std::vector<std::wstring>& Lines() const { return FLines; }

 private:
  TFileCard FCard;
  std::vector<std::wstring> FLines;
};

}  // namespace glint
