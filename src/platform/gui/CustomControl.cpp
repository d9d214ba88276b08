/*
 * Creates a control's child window on demand and paints it through a canvas that is tied to the
 * current device context. HandleNeeded works up the parent chain first, since a WS_CHILD window
 * cannot be created without a parent window. PaintContent fills the background, binds the canvas
 * with the font from CanvasFont, then calls Paint.
 */
#include "platform/gui/CustomControl.h"

#include "platform/Exceptions.h"

namespace glint {

TCustomControl::TCustomControl(TComponent* AOwner, const std::wstring& windowClassName)
    : TWinControl(AOwner, nullptr), FWindowClassName(windowClassName) {}

void TCustomControl::HandleNeeded() {
  if (HandleAllocated()) return;
  if (Parent()) Parent()->HandleNeeded();
  if (!Parent() || !Parent()->Handle())
    throw EInvalidOperation(L"Control '" + Name() + L"' has no parent window");
  TCreateParams params;
  params.ClassName = FWindowClassName;
  params.ClassStyle = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  // Children (a preview handler's window) draw themselves: our background stays off them.
  params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  CreateHandle(params);
}

HFONT TCustomControl::CanvasFont() {
  const int ppi = CurrentPPI();
  // Repeated paints at one DPI share a single font; only a changed DPI builds another.
  if (!FCanvasFont || FCanvasFontPPI != ppi) {
    const TFont defaults;
    LOGFONTW lf{};
    lf.lfHeight = Scale(defaults.Height);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    // copy writes no terminator: at most 31 of the 32 characters are filled, and the zeroed
    // structure ends the name.
    defaults.Name.copy(lf.lfFaceName, LF_FACESIZE - 1);
    FCanvasFont.Reset(CreateFontIndirectW(&lf));
    FCanvasFontPPI = ppi;
  }
  return static_cast<HFONT>(FCanvasFont.Get());
}

void TCustomControl::PaintContent(HDC dc) {
  RECT r;
  GetClientRect(Handle(), &r);
  FillSolid(dc, r, Color());
  const TCanvas::TPaintBinding binding(FCanvas, dc, CanvasFont());
  SetTextColor(dc, ColorToRGB(TFont().Color));
  Paint();
}

}  // namespace glint
