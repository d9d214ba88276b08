#pragma once
// A picture decoded by the Windows Imaging Component or, for a JPEG, by libjpeg-turbo (see
// PictureFile.h), first frame, drawn scaled down with area averaging and blended over what
// lies beneath by its alpha.
//
// The picture comes decoded at the size it is drawn at, so that a paint is one blit. Drawn
// smaller, the copy at hand is scaled down once into the drawn bitmap; drawn larger than the
// copy at hand, it is stretched until a larger one is decoded elsewhere (Covers): a paint
// never decodes. The decoded pixels are shared with the kept pictures, not copied: beside
// them only the drawn bitmap holds pixels.
#include <windows.h>

#include <memory>

#include "picture/FrameSource.h"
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

  // Takes a picture decoded elsewhere. A preview (a thumbnail standing in for the picture)
  // is only stretched.
  void Assign(TDecodedPicture decoded, bool preview);
  void Assign(std::shared_ptr<const TDecodedPicture> decoded, bool preview);
  bool Preview() const { return FPreview; }
  // An animation's frame drawn in place of the pixels decoded, the picture's facts kept;
  // width x height: the animation's canvas, as the picture's size.
  void ShowFrame(std::shared_ptr<const TAnimationFrame> frame, int width, int height);

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }
  void Draw(HDC dc, const RECT& r) override;

  // Whether the copy at hand draws at width x height without being enlarged: it is that
  // large, or it is the whole picture. A preview never covers more than it is.
  bool Covers(int width, int height) const;
  // The size of the decoded copy kept, and of the copy last drawn: what a repaint costs.
  SIZE DecodedSize() const { return {Source().Width, Source().Height}; }
  SIZE DrawnSize() const { return {FDrawnWidth, FDrawnHeight}; }
  // How many times the copy at the drawn size was made: a repaint at the same size makes
  // none.
  int DrawnBuilds() const { return FDrawnBuilds; }

  // What the decoder knew of the picture loaded; null when none is loaded.
  const TPictureInfo* Info() const;
  int Orientation() const { return FPicture ? FPicture->Orientation : 1; }
  // The decoded pixels, shared with whoever keeps the picture; null when none is loaded.
  const std::shared_ptr<const TDecodedPicture>& Picture() const { return FPicture; }

 private:
  const TPixels& Source() const;
  void PrepareDrawn(int width, int height);
  bool CopyFrameInto(int width, int height);

  std::shared_ptr<const TDecodedPicture> FPicture;
  std::shared_ptr<const TAnimationFrame> FFrame;
  bool FFrameStale = false;
  bool FPreview = false;
  int FWidth = 0;
  int FHeight = 0;
  int FDrawnWidth = 0;
  int FDrawnHeight = 0;
  TGdiObject FDrawnBitmap;
  int FDrawnBuilds = 0;
};

}  // namespace glint
