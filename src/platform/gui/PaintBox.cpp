#include "platform/gui/PaintBox.h"

namespace glint {

TPaintBox::TPaintBox(TComponent* AOwner, TWinControl* AParent) : TWinControl(AOwner, AParent) {
  TCreateParams params;
  params.ClassName = L"TPaintBox";
  params.ClassStyle = CS_HREDRAW | CS_VREDRAW;
  CreateHandle(params);
}

void TPaintBox::PaintContent(HDC dc) {
  // A paint box has no background of its own: the parent's shows through.
  RECT r;
  GetClientRect(Handle(), &r);
  FillSolid(dc, r, Parent() ? Parent()->Color() : Color());
  if (!OnPaint) return;
  const TCanvas::TPaintBinding binding(FCanvas, dc, FontHandle());
  OnPaint(this);
}

}  // namespace glint
