#pragma once
// A picture decoded by the Windows Imaging Component or, for a JPEG, by libjpeg-turbo (see
// PictureFile.h), first frame, drawn scaled down with area averaging and blended over what
// lies beneath by its alpha.
//
// The picture comes decoded at the size it is drawn at, so that a paint is one blit. Drawn
// smaller, the copy at hand is scaled down once and that copy kept; drawn larger than the
// copy at hand, it is stretched until a larger one is decoded elsewhere (Covers): a paint
// never decodes.
#include <windows.h>

#include <optional>
#include <string>

#include "picture/PictureFile.h"
#include "picture/PictureInfo.h"
#include "picture/Pixels.h"
#include "platform/Handles.h"
#include "platform/gui/Graphic.h"

namespace glint {

class TWICImage : public TGraphic {
 public:
  static constexpr uint64_t kPixelBudget = glint::kPixelBudget;

  TWICImage() = default;

  // Decodes the file's first frame, on the calling thread, for the box set by SetDrawBox
  // (by default the screen) and closes it. Raises when it cannot be opened, is no picture
  // that can be decoded, or is beyond the budget; the picture is then empty.
  void LoadFromFile(const std::wstring& fileName);
  // Takes a picture decoded elsewhere. A preview (a thumbnail standing in for the picture)
  // is only stretched.
  void Assign(TDecodedPicture decoded, bool preview);
  bool Preview() const { return FPreview; }

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }
  void Draw(HDC dc, const RECT& r) override;

  // The client area that LoadFromFile decodes for.
  void SetDrawBox(int width, int height);
  // Whether the copy at hand draws at width x height without being enlarged: it is that
  // large, or it is the whole picture. A preview never covers more than it is.
  bool Covers(int width, int height) const;
  // The size of the decoded copy kept, and of the copy last drawn: what a repaint costs.
  SIZE DecodedSize() const { return {FSource.Width, FSource.Height}; }
  SIZE DrawnSize() const { return {FDrawn.Width, FDrawn.Height}; }
  // How many times the copy at the drawn size was made: a repaint at the same size makes
  // none.
  int DrawnBuilds() const { return FDrawnBuilds; }

  // What the decoder knew of the picture loaded; null when none is loaded.
  const TPictureInfo* Info() const { return FInfo ? &*FInfo : nullptr; }
  int Orientation() const { return FOrientation; }

 private:
  void PrepareDrawn(int width, int height);

  bool FPreview = false;
  int FOrientation = 1;
  int FWidth = 0;
  int FHeight = 0;
  int FBoxWidth = 0;
  int FBoxHeight = 0;
  bool FHasAlpha = false;
  TPixels FSource;
  TPixels FDrawn;
  TGdiObject FDrawnBitmap;
  int FDrawnBuilds = 0;
  std::optional<TPictureInfo> FInfo;
};

}  // namespace glint
