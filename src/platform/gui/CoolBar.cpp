/*
 * Keeps the list of bands in FBands and mirrors it into a system rebar control. ApplyBand is the
 * one path from list to control: AddBand inserts through it, while a change of the caption setting
 * or of the scale sends every band again. Painting is left to the base class, except for the
 * background below the bands and the bottom edge.
 */
#include "platform/gui/CoolBar.h"

#include "platform/OSError.h"

namespace glint {

TCoolBar::TCoolBar(TComponent* AOwner, TWinControl* AParent) : TWinControl(AOwner, AParent) {
  TCreateParams params;
  params.ClassName = REBARCLASSNAMEW;
  params.SystemClass = true;
  params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | RBS_VARHEIGHT | RBS_BANDBORDERS |
                 CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE;
  CreateHandle(params);
  REBARINFO info{};
  info.cbSize = sizeof info;
  SendMessageW(Handle(), RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info));
}

void TCoolBar::SetShowText(bool value) {
  FShowText = value;
  for (int i = 0; i < static_cast<int>(FBands.size()); ++i) ApplyBand(i, false);
}

void TCoolBar::AddBand(const TCoolBand& band) {
  // Stored first, because ApplyBand reads the band from the list by its index.
  FBands.push_back(band);
  ApplyBand(static_cast<int>(FBands.size()) - 1, true);
}

void TCoolBar::ApplyBand(int index, bool insert) {
  const TCoolBand& band = FBands[index];
  // The structure takes a non-const pointer, so it gets a copy that lives until the message
  // returns.
  std::wstring text = band.Text;
  REBARBANDINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_TEXT | RBBIM_ID;
  info.fStyle = RBBS_CHILDEDGE | RBBS_GRIPPERALWAYS | (FShowText ? 0 : RBBS_HIDETITLE);
  info.lpText = text.data();
  // Read again at each update, so a band's control must outlive its use here.
  info.hwndChild = band.Control ? band.Control->Handle() : nullptr;
  info.cyMinChild = static_cast<UINT>(Scale(band.MinHeight));
  info.cx = static_cast<UINT>(Scale(band.Width));
  info.wID = static_cast<UINT>(index);
  // An insert position of -1 appends, matching the place AddBand gave the band in the list.
  if (!SendMessageW(Handle(), insert ? RB_INSERTBANDW : RB_SETBANDINFOW,
                    insert ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index),
                    reinterpret_cast<LPARAM>(&info)))
    RaiseLastOSError();
}

// The bar is given more height than its row of bands needs. Wine's rebar leaves the strip
// below the bands unpainted (black); it gets the bar's colour like the rest, and the bar
// ends in a light etched edge.
LRESULT TCoolBar::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_ERASEBKGND) return TWinControl::WndProc(msg, wParam, lParam);
  const LRESULT result = TWinControl::WndProc(msg, wParam, lParam);
  const HDC dc = reinterpret_cast<HDC>(wParam);
  RECT bar;
  GetClientRect(Handle(), &bar);
  RECT strip = bar;
  // With a client height of 40 and bands taking 30, rows 30 to 39 are filled; when the bands take
  // it all, nothing is.
  strip.top = static_cast<LONG>(SendMessageW(Handle(), RB_GETBARHEIGHT, 0, 0));
  if (strip.top < strip.bottom) FillSolid(dc, strip, Color());
  DrawEdge(dc, &bar, EDGE_ETCHED, BF_BOTTOM);
  return result;
}

void TCoolBar::ScaleChanged() {
  TWinControl::ScaleChanged();
  // The rebar holds sizes already scaled, so they are computed afresh from the 96 DPI values.
  for (int i = 0; i < static_cast<int>(FBands.size()); ++i) ApplyBand(i, false);
}

}  // namespace glint
