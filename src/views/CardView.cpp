/*
 * Turns a file card into a short list of text lines and paints them to the right of the file's
 * icon. The list is built once, when a piece is shown, and both painting and Facts read that
 * stored list, so what is reported matches what is painted. Clear drops the card and its lines
 * together.
 */
#include "views/CardView.h"

#include "platform/FileName.h"
#include "views/FileFacts.h"

namespace glint {

std::vector<std::wstring> CardLinesOf(const TFileCard& card) {
  std::vector<std::wstring> lines;
  const std::wstring name = ExtractFileName(card.Path);
  // A path that yields no file name is shown whole, so the first line still says what the card is
  // about.
  lines.push_back(name.empty() ? card.Path : name);
  if (!card.TypeName.empty()) lines.push_back(card.TypeName);
  if (!card.Problem.empty()) lines.push_back(card.Problem);
  if (card.Folder) {
    std::wstring content = CountText(card.Files, L"file", L"files") + L", " +
                           CountText(card.Folders, L"folder", L"folders") + L", " +
                           FormatBytes(card.TotalSize);
    // A running count is tested first. One cut short is a lower bound, so "At least" goes in front
    // of it.
    if (card.Counting)
      content += L" so far (counting)";
    else if (card.CountCut)
      content = L"At least " + content + L" (counting stopped after " +
                std::to_wstring(TTextReader::kCountMs / 1000) + L" s)";
    lines.push_back(content);
  } else if (card.Found) {
    lines.push_back(L"Size: " + SizeText(card.Size));
  }
  if (card.Found) {
    lines.push_back(L"Created: " + TimeText(card.Created));
    lines.push_back(L"Modified: " + TimeText(card.Modified));
    lines.push_back(L"Attributes: " + AttributesText(card.Attributes));
  }
  return lines;
}

void TCardView::ShowPiece(const std::wstring& /*FileName*/, const TTextPiece& piece) {
  FCard = piece.Card;
  FLines = CardLinesOf(FCard);
}

void TCardView::Clear() {
  FCard = {};
  FLines.clear();
}

void TCardView::Paint(HDC dc, const RECT& area) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  const int margin = Host().Scale(16), icon = Host().Scale(32);
  int y = area.top + margin;
  if (FCard.Icon && *FCard.Icon)
    DrawIconEx(dc, area.left + margin, y, FCard.Icon->Get(), icon, icon, 0, nullptr, DI_NORMAL);
  // Text begins after two margins and the icon, 16 * 2 + 32 = 64 units before scaling, and keeps
  // that place when there is no icon.
  const int x = area.left + margin * 2 + icon;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int step = tm.tmHeight + Host().Scale(4);
  for (size_t i = 0; i < FLines.size(); ++i) {
    RECT line{x, y, area.right - margin, y + step};
    DrawTextW(dc, FLines[i].c_str(), static_cast<int>(FLines[i].size()), &line,
              DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    y += step + (i == 0 ? Host().Scale(6) : 0);
  }
}

TViewFacts TCardView::Facts() const {
  std::wstring says;
  for (const std::wstring& line : FLines) says += (says.empty() ? L"" : L"; ") + line;
  return {{L"Shown as", L"Card"}, {L"Card", says}};
}

}  // namespace glint
