#include "platform/gui/Color.h"

namespace glint {

COLORREF ColorToRGB(TColor color) {
  if (color & 0xFF000000) return GetSysColor(static_cast<int>(color & 0xFF));
  return static_cast<COLORREF>(color);
}

void FillSolid(HDC dc, const RECT& r, TColor color) {
  // ExtTextOut with an opaque rectangle fills without a brush to make and delete.
  const COLORREF old = SetBkColor(dc, ColorToRGB(color));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

}  // namespace glint
