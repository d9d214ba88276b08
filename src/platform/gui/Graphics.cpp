/*
 * Turns a TColor into a COLORREF, looking system colours up in Windows.
 */
#include "platform/gui/Graphics.h"

namespace glint {

COLORREF ColorToRGB(TColor color) {
  if (color & 0xFF000000) return GetSysColor(static_cast<int>(color & 0xFF));
  return static_cast<COLORREF>(color);
}

}  // namespace glint
